# Install rules and packages: `cmake --install` to a prefix, and CPack's .deb (Linux) and .zip
# (32-bit Windows). Included last, so that every target of the subdirectories exists here.
#
# Linux layout under the prefix:
#   bin/numeko_server, bin/minisim, bin/numeko-trace (the trace tool, a Python launcher)
#   lib/numeko/          libnumekoclient.so, numeko.vpi, numeko_ghdl.vpi (vvp -M <prefix>/lib/numeko),
#                        numeko_nvc.so (nvc -r --load=<prefix>/lib/numeko/numeko_nvc.so)
#   lib/numeko/octave/   cosimsrv.oct and its helpers (addpath this folder in Octave)
#   lib/python3/dist-packages/numeko/  the Python server, where Debian's python3 looks under /usr
#   share/numeko/examples/, share/doc/numeko/ (README.md, docs/)
# Windows (the zip): numekoclient.dll, numeko_server.exe and README.md at the top, docs/.
include(GNUInstallDirs)

if(WIN32)
  set(NUMEKO_INSTALL_BIN .)
  set(NUMEKO_INSTALL_PLUGINS .)
  set(NUMEKO_INSTALL_DOC .)
else()
  set(NUMEKO_INSTALL_BIN ${CMAKE_INSTALL_BINDIR})
  # Plugins are loaded by path, never linked: one folder of our own, the same on every
  # distribution, so that the guides can name it.
  set(NUMEKO_INSTALL_PLUGINS lib/numeko)
  set(NUMEKO_INSTALL_DOC ${CMAKE_INSTALL_DATADIR}/doc/numeko)
endif()
set(NUMEKO_INSTALL_OCTAVE ${NUMEKO_INSTALL_PLUGINS}/octave)
set(NUMEKO_INSTALL_PYTHON lib/python3/dist-packages CACHE STRING
    "Where under the prefix the Python package numeko is installed")

# numeko_install_target(TARGET DESTINATION): targets that this configuration may not build (no
# Octave, no Tcl, the GHDL module before its branch, the Windows cross build) are left out.
# numeko_installed builds what is installed and nothing else (no tests, no benchmarks):
# scripts/package builds it and installs with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY.
add_custom_target(numeko_installed)
function(numeko_install_target target destination)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination}
            COMPONENT numeko)
    add_dependencies(numeko_installed ${target})
  endif()
endfunction()

numeko_install_target(numekoclient ${NUMEKO_INSTALL_PLUGINS})
numeko_install_target(numeko_server ${NUMEKO_INSTALL_BIN})
if(NOT WIN32)
  numeko_install_target(minisim ${NUMEKO_INSTALL_BIN})
  numeko_install_target(numeko_vpi ${NUMEKO_INSTALL_PLUGINS})
  numeko_install_target(numeko_ghdl_vpi ${NUMEKO_INSTALL_PLUGINS})
  numeko_install_target(numeko_nvc ${NUMEKO_INSTALL_PLUGINS})
  # cosimsrv and, where they are oct-files, the value helpers.
  foreach(target cosimsrv octave_logic2num octave_num2logic)
    numeko_install_target(${target} ${NUMEKO_INSTALL_OCTAVE})
  endforeach()
  if(TARGET cosimsrv)
    install(FILES ${NUMEKO_OCTAVE_SCRIPTS} DESTINATION ${NUMEKO_INSTALL_OCTAVE} COMPONENT numeko)
  endif()
  # The package's sources alone: the installed examples import it.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/numeko DESTINATION ${NUMEKO_INSTALL_PYTHON}
          COMPONENT numeko FILES_MATCHING PATTERN *.py PATTERN __pycache__ EXCLUDE)
  # numeko-trace: a launcher that finds the package relative to itself, whatever the prefix.
  file(RELATIVE_PATH NUMEKO_TRACE_PACKAGES /prefix/${NUMEKO_INSTALL_BIN}
       /prefix/${NUMEKO_INSTALL_PYTHON})
  configure_file(${CMAKE_SOURCE_DIR}/python/bin/numeko-trace.in
                 ${CMAKE_BINARY_DIR}/python/numeko-trace @ONLY)
  install(PROGRAMS ${CMAKE_BINARY_DIR}/python/numeko-trace DESTINATION ${NUMEKO_INSTALL_BIN}
          COMPONENT numeko)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/numeko/examples
          COMPONENT numeko PATTERN CMakeLists.txt EXCLUDE)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${NUMEKO_INSTALL_DOC} COMPONENT numeko)
# The README's links name docs/..., so the guides keep that folder beside it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${NUMEKO_INSTALL_DOC}/docs COMPONENT numeko)

set(CPACK_PACKAGE_NAME numeko)
set(CPACK_PACKAGE_VENDOR "numeko")
set(CPACK_PACKAGE_CONTACT "numeko maintainers <numeko@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Cosimulation link between HDL simulators and a numeric-computing environment")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY numeko)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME numeko-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  # The libraries the binaries link (libc, libstdc++, Tcl, Octave's) come from dpkg-shlibdeps;
  # the simulators are what users run them in.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(TARGET cosimsrv)
    # Octave's libraries live in a folder of their own, outside the linker's search path.
    execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE NUMEKO_OCTAVE_LIB_DIR
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${NUMEKO_OCTAVE_LIB_DIR})
  endif()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "iverilog, python3")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ghdl, gtkwave")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "The simulator-side library (an FLI foreign library), VPI modules for Icarus\nVerilog and GHDL, the reference server numeko_server, minisim, cosimsrv for\nGNU Octave, the Python server numeko, the guides and the examples.")
endif()
include(CPack)
