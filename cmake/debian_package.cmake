# The Debian package: `cpack --preset package` after building that preset.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cupidometron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Cupidometron developers <cupidometron@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "joke affinity processor for the terminal")
# Lines of the long description, which dpkg shows as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "A full-screen text-mode joke with an Italian interface: it asks for two"
       "people, works out their compatibility by a fixed set of rules, fills a"
       "bar up to the score and gives its verdict, on an 80 x 25 PC text screen"
       "drawn in the terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps (from dpkg-dev) fills Depends from the libraries the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
