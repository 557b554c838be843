# ---------------------------------------------------------------------------
# Installation (Linux): the program, its desktop entry (which registers the
# quillorbit:// link scheme) and its icons in the hicolor theme. The entry, the
# icons and the window share one id, the application identifier.
# ---------------------------------------------------------------------------
include(GNUInstallDirs)
set(QUILL_APP_ID "app.quillorbit.desktop")

install(TARGETS quillorbit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${QUILL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 128 256 512)
  install(FILES ${PROJECT_SOURCE_DIR}/web/icons/icon_${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${QUILL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/web/icons/icon_32x32@2x.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME ${QUILL_APP_ID}.png)
install(FILES ${PROJECT_SOURCE_DIR}/web/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${QUILL_APP_ID}.svg)

if(QUILL_BUILD_TESTS)
  add_test(NAME install_layout
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DAPP_ID=${QUILL_APP_ID}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_install.cmake)
  set_tests_properties(install_layout PROPERTIES LABELS unit TIMEOUT ${QUILL_TEST_TIMEOUT})
endif()
