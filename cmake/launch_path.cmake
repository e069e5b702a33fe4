# In a cross build the built programs cannot be executed directly: the kernel
# needs no handler registered for foreign programs here. Each program gets a
# small script instead that execs it under CMAKE_CROSSCOMPILING_EMULATOR with
# the script as its argv[0], so a program that runs itself again through
# argv[0] (the tests' death tests do) goes through the emulator too. The
# process keeps one pid from start to end, as the end-to-end tests expect.

# launch_path(<variable> <target>) sets <variable> to the path that runs the
# built program <target> from this machine.
function(launch_path variable target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${variable} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(command "exec")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND command " '${word}'")
  endforeach()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/emulated/${target}")
  file(GENERATE OUTPUT "${script}"
       CONTENT "#!/bin/sh\n${command} -0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  set(${variable} "${script}" PARENT_SCOPE)
endfunction()

# run_as_launched(<target>): the test runner starts <target> as its launch
# path would. Call before gtest_discover_tests, which reads the emulator then.
function(run_as_launched target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  launch_path(script ${target})
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                                         ${CMAKE_CROSSCOMPILING_EMULATOR} -0 ${script})
endfunction()
