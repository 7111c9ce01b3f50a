# The Debian package (tools/package-deb.sh): what `cmake --install` lays out,
# under /usr, stripped. Depends comes from the libraries the binaries really
# load (dpkg-shlibdeps); gnuplot and a Japanese font only draw the plots.
set(QUENZARY_PACKAGE_MAINTAINER "The quenzary developers <quenzary@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenzary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUENZARY_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnuplot-nox | gnuplot, fonts-ipafont-gothic, python3-numpy")
# pandas gives quenzary.sweep() its DataFrame; without it a NumPy array.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulation libraries for designing exposure equipment")
# The modules are those quenzary_add_module registered: no count or list to keep up.
get_property(quenzary_package_modules GLOBAL PROPERTY QUENZARY_MODULES)
list(JOIN quenzary_package_modules ", " quenzary_package_module_list)
set(CPACK_PACKAGE_DESCRIPTION
"Simulation libraries used to design proximity and projection exposure
tools, their positioning stages and their optics, one per module
(${quenzary_package_module_list}): plate bending, position-controlled
stages, the Fresnel image of a proximity tool, the partially coherent image
of a projection lens, exact ray tracing and lens optimisation. Each library
exports one C entry, reads a tab-separated parameter sheet and writes
tab-separated result sheets that a spreadsheet opens.
.
The quenzary program runs the libraries on parameter sheets, checks sheets
cell by cell, prints labelled templates, converts result sheets to CSV and
plots them through gnuplot. Example sheets for every module are included.")
include(CPack)
