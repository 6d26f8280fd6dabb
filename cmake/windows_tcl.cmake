# Tcl for 32-bit Windows from NUMEKO_WIN_TCL (the folder scripts/setup installs it into; `scripts/setup
# --win-tcl-dir` prints it), as the imported target numeko_win_tcl. Its DLLs go beside minisim.exe
# and its script library where Tcl looks for it from there (../lib/tcl8.6), so that the build
# tree runs under Wine without any environment.
file(GLOB NUMEKO_WIN_TCL_IMPLIB ${NUMEKO_WIN_TCL}/lib/libtcl8*.dll.a)
file(GLOB NUMEKO_WIN_TCL_DLLS ${NUMEKO_WIN_TCL}/bin/*.dll)
file(GLOB NUMEKO_WIN_TCL_SCRIPTS LIST_DIRECTORIES true ${NUMEKO_WIN_TCL}/lib/tcl8.6)
if(NOT NUMEKO_WIN_TCL_IMPLIB OR NOT NUMEKO_WIN_TCL_DLLS OR NOT NUMEKO_WIN_TCL_SCRIPTS)
  message(FATAL_ERROR "no Tcl for Windows in NUMEKO_WIN_TCL=${NUMEKO_WIN_TCL} (run scripts/setup)")
endif()

add_library(numeko_win_tcl SHARED IMPORTED GLOBAL)
set_target_properties(numeko_win_tcl PROPERTIES
  IMPORTED_IMPLIB ${NUMEKO_WIN_TCL_IMPLIB}
  IMPORTED_LOCATION ${NUMEKO_WIN_TCL}/bin/tcl86.dll
  INTERFACE_INCLUDE_DIRECTORIES ${NUMEKO_WIN_TCL}/include)

# minisim.exe is built into ${CMAKE_BINARY_DIR}/minisim.
file(COPY ${NUMEKO_WIN_TCL_DLLS} DESTINATION ${CMAKE_BINARY_DIR}/minisim)
file(COPY ${NUMEKO_WIN_TCL_SCRIPTS} DESTINATION ${CMAKE_BINARY_DIR}/lib)
