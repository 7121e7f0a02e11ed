# The libraries as a client meets them, one step per test:
#   install      installs the build tree into a fresh PREFIX
#   headers      the installed include tree holds exactly the public headers
#   package      builds the client (this folder) with find_package(Pelmora)
#   pkg-config   builds it with pkg-config
# and runs the client, checking its output and the library names it links.
#
# cmake -DSTEP=... -DBUILD_DIR=... -DPREFIX=... -DWORK=... -DCONFIG=...
#       -DCXX=... -DREADELF=... -P check.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${result}):\n${output}")
  endif()
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})

elseif(STEP STREQUAL "headers")
  # A new public header is added here on purpose; anything else in the
  # tree is an internal header that leaked.
  set(expected
    bilevelimage.h clustering3d.h clusteringcylindrical.h comp.h distribution.h greyscaleimage.h
    hicolorimage.h houghtransform2d.h image.h imagemap.h imgload.h locolorimage.h pelmora_api.h
    platform/afx.h platform/archive.h platform/codepage.h platform/crtrand.h platform/cstring.h
    platform/dllentry.h platform/exceptions.h platform/file.h platform/gdi.h platform/geometry.h
    platform/messagebox.h platform/messages.h platform/object.h platform/platform_api.h
    platform/resources.h platform/trace.h platform/wintypes.h
    varnelt/varnelt.h varnelt/varnelt_api.h)
  list(TRANSFORM expected PREPEND pelmora/)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX}/include ${PREFIX}/include/*)
  list(SORT installed)
  list(SORT expected)
  if(NOT installed STREQUAL expected)
    set(extra ${installed})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    list(REMOVE_ITEM missing ${installed})
    message(FATAL_ERROR "installed headers differ from the public ones\nnot public: ${extra}\nmissing: ${missing}")
  endif()

elseif(STEP STREQUAL "package" OR STEP STREQUAL "pkg-config")
  set(build ${WORK}/${STEP})
  file(REMOVE_RECURSE ${build})
  run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/lib/pkgconfig
      ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_BUILD_TYPE=${CONFIG} -DCMAKE_PREFIX_PATH=${PREFIX} -DFIND_WITH=${STEP})
  run(${CMAKE_COMMAND} --build ${build})

  execute_process(COMMAND ${build}/client ${build}/page.pmr RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/expected_output.txt expected)
  if(NOT result EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "client (${result}) wrote:\n${output}${errors}\nexpected:\n${expected}")
  endif()

  # The client links the libraries of the configuration (PelmoraD and so on
  # in Debug) from the prefix.
  set(postfix "")
  if(CONFIG STREQUAL "Debug")
    set(postfix D)
  endif()
  execute_process(COMMAND ${READELF} -d ${build}/client OUTPUT_VARIABLE dynamic)
  foreach(library Pelmora${postfix}.so.1 Varnelt${postfix}.so platform${postfix}.so)
    if(NOT dynamic MATCHES "\\[lib${library}\\]")
      message(FATAL_ERROR "client does not link lib${library}:\n${dynamic}")
    endif()
  endforeach()

else()
  message(FATAL_ERROR "unknown STEP ${STEP}")
endif()
