# What `cmake --install` lays out. On Linux the desktop's conventions: both programs in bin/, the
# desktop entry, the themed icons, the AppStream metainfo and a man page for vantorel-cli. On
# Windows everything sits beside the executables, where the client looks for app.ico and for
# ffmpeg.exe and ffprobe.exe.
include(GNUInstallDirs)

install(TARGETS vantorel vantorel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The subtitle reader's prepared models with PaddleOCR's notice and licence (packaging/ocr/
# fetches and prepares them): share/vantorel/ocr on Linux, ocr\ beside the programs on Windows.
set(VANTOREL_OCR_MODELS_DIR "${PROJECT_SOURCE_DIR}/.cache/ocr-models" CACHE PATH
    "Folder of the prepared OCR models (packaging/ocr/setup-models.sh)")
if(WIN32)
  set(VANTOREL_OCR_DESTINATION ${CMAKE_INSTALL_BINDIR}/ocr)
else()
  set(VANTOREL_OCR_DESTINATION ${CMAKE_INSTALL_DATADIR}/vantorel/ocr)
endif()
if(EXISTS "${VANTOREL_OCR_MODELS_DIR}/SHA256SUMS")
  install(DIRECTORY "${VANTOREL_OCR_MODELS_DIR}/" DESTINATION ${VANTOREL_OCR_DESTINATION} PATTERN ".stamp" EXCLUDE)
elseif(VANTOREL_PACKAGED)
  message(FATAL_ERROR "No prepared OCR models in ${VANTOREL_OCR_MODELS_DIR}: run packaging/ocr/setup-models.sh")
else()
  message(WARNING "No prepared OCR models in ${VANTOREL_OCR_MODELS_DIR}: the installation will carry none")
endif()

if(WIN32)
  install(FILES native/resources/app.ico DESTINATION ${CMAKE_INSTALL_BINDIR})

  set(VANTOREL_FFMPEG_DIR "" CACHE PATH "Folder with the ffmpeg.exe and ffprobe.exe to ship beside the program")
  # Without one given, the programs of vcpkg's FFmpeg: the very build the probes link, so that
  # the programs and the probes read every file alike. They ship with the libraries they load.
  set(vcpkg_ffmpeg_tools "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/tools/ffmpeg")
  if(NOT VANTOREL_FFMPEG_DIR AND VCPKG_INSTALLED_DIR AND EXISTS "${vcpkg_ffmpeg_tools}/ffmpeg.exe")
    install(DIRECTORY "${vcpkg_ffmpeg_tools}/" DESTINATION ${CMAKE_INSTALL_BINDIR}
            FILES_MATCHING PATTERN "ffmpeg.exe" PATTERN "ffprobe.exe" PATTERN "*.dll")
  elseif(VANTOREL_FFMPEG_DIR)
    install(PROGRAMS ${VANTOREL_FFMPEG_DIR}/ffmpeg.exe ${VANTOREL_FFMPEG_DIR}/ffprobe.exe
            DESTINATION ${CMAKE_INSTALL_BINDIR})
  else()
    message(WARNING "VANTOREL_FFMPEG_DIR is not set: the installation will carry no FFmpeg")
  endif()

  # The MSVC runtime, so the programs run without a separate redistributable.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${CMAKE_INSTALL_BINDIR})
  include(InstallRequiredSystemLibraries)
  # Qt's libraries, plugins and translations (windeployqt); the other libraries come with
  # X_VCPKG_APPLOCAL_DEPS_INSTALL (CMakePresets.json). Both programs share them in bin/.
  qt_generate_deploy_app_script(TARGET vantorel OUTPUT_SCRIPT vantorel_deploy_script NO_COMPILER_RUNTIME)
  install(SCRIPT ${vantorel_deploy_script})
elseif(UNIX AND NOT APPLE)
  set(VANTOREL_ICON_SIZES 16 24 32 48 64 128 256 512)
  install(FILES packaging/linux/${VANTOREL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/linux/${VANTOREL_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES native/resources/icons/vantorel.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS VANTOREL_ICON_SIZES)
    install(FILES native/resources/icons/vantorel-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vantorel.png)
  endforeach()

  # The man page is vantorel-cli's own --help, so the two never disagree.
  find_program(HELP2MAN help2man)
  if(HELP2MAN)
    set(VANTOREL_MAN_PAGE ${CMAKE_BINARY_DIR}/vantorel-cli.1.gz)
    add_custom_command(
      OUTPUT ${VANTOREL_MAN_PAGE}
      # UTF-8 output (help2man writes ASCII by default); the Chinese NAME line comes from the
      # include file, since help2man would encode a --name argument twice.
      COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --version-string=${PROJECT_VERSION}
              --include=${PROJECT_SOURCE_DIR}/packaging/linux/vantorel-cli.h2m
              --output=vantorel-cli.1 $<TARGET_FILE:vantorel-cli>
      COMMAND gzip -9nf vantorel-cli.1
      DEPENDS vantorel-cli ${PROJECT_SOURCE_DIR}/packaging/linux/vantorel-cli.h2m
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
      COMMENT "Writing the man page of vantorel-cli"
      VERBATIM)
    add_custom_target(vantorel_man_page ALL DEPENDS ${VANTOREL_MAN_PAGE})
    install(FILES ${VANTOREL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  elseif(VANTOREL_PACKAGED)
    message(FATAL_ERROR "The packaged build needs help2man for the man page of vantorel-cli")
  else()
    message(STATUS "help2man not found: vantorel-cli gets no man page")
  endif()
endif()
