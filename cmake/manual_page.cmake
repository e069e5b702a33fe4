# The manual page is installed compressed, as Debian policy asks. -n leaves
# out the name and time stamp, so the same page gives the same bytes.
find_program(GZIP_PROGRAM gzip)
set(MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/docs/cupidometron.6)
if(GZIP_PROGRAM)
  set(COMPRESSED_MANUAL_PAGE ${CMAKE_CURRENT_BINARY_DIR}/cupidometron.6.gz)
  add_custom_command(
    OUTPUT ${COMPRESSED_MANUAL_PAGE}
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${MANUAL_PAGE} > ${COMPRESSED_MANUAL_PAGE}
    DEPENDS ${MANUAL_PAGE}
    COMMENT "Compressing the manual page"
    VERBATIM)
  add_custom_target(manual_page ALL DEPENDS ${COMPRESSED_MANUAL_PAGE})
  install(FILES ${COMPRESSED_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
  install(FILES ${MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()
