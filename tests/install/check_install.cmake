# Installs the build into a fresh prefix and checks the layout file by file: the programs, the
# desktop entry, the metainfo, every icon (each PNG the size its folder says), the man page, the
# OCR models, and nothing else. Then runs the installed vantorel-cli.
#   cmake -DBUILD_DIR=… -DPREFIX=… -DAPP_ID=… -DVERSION=… -DICON_SIZES=16;24;… -DMAN_PAGE=ON|OFF
#         -DOCR_MODELS=… -P check_install.cmake
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()

set(expected
  bin/vantorel
  bin/vantorel-cli
  share/applications/${APP_ID}.desktop
  share/metainfo/${APP_ID}.metainfo.xml
  share/icons/hicolor/scalable/apps/vantorel.svg)
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/vantorel.png)
endforeach()
if(MAN_PAGE)
  list(APPEND expected share/man/man1/vantorel-cli.1.gz)
endif()
# The prepared OCR models, their checksums, notice and licence, as prepared (no stamp).
if(EXISTS "${OCR_MODELS}/SHA256SUMS")
  file(GLOB_RECURSE models LIST_DIRECTORIES false RELATIVE "${OCR_MODELS}" "${OCR_MODELS}/*")
  foreach(model IN LISTS models)
    if(NOT model STREQUAL ".stamp")
      list(APPEND expected share/vantorel/ocr/${model})
    endif()
  endforeach()
  foreach(model SHA256SUMS NOTICE LICENSE det.onnx keys.txt rec_320.onnx rec_1280.onnx)
    if(NOT "share/vantorel/ocr/${model}" IN_LIST expected)
      message(FATAL_ERROR "the prepared OCR models lack ${model}")
    endif()
  endforeach()
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_lines "${found}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "installed:\n  ${found_lines}\nexpected:\n  ${expected_lines}")
endif()

# A PNG's width and height are the big-endian words at bytes 16 and 20.
foreach(size IN LISTS ICON_SIZES)
  set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/vantorel.png")
  file(READ "${png}" header OFFSET 16 LIMIT 8 HEX)
  string(SUBSTRING "${header}" 0 8 width_hex)
  string(SUBSTRING "${header}" 8 8 height_hex)
  math(EXPR width "0x${width_hex}")
  math(EXPR height "0x${height_hex}")
  if(NOT width EQUAL size OR NOT height EQUAL size)
    message(FATAL_ERROR "${png} is ${width}x${height}, not ${size}x${size}")
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/vantorel-cli" --version
                OUTPUT_VARIABLE version RESULT_VARIABLE ran OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT ran EQUAL 0 OR NOT version STREQUAL VERSION)
  message(FATAL_ERROR "installed vantorel-cli --version gave '${version}' (exit ${ran}), not ${VERSION}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
