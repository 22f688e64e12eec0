# Start-up and shut-down, the main window and its tab control (widgets), and
# the executable. The program ends up at build/src/app/kovparlex.
add_library(kp_app_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KovSDRecorderApp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovSDRecorderApp.h
  ${CMAKE_CURRENT_LIST_DIR}/KovSDRecorderDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovSDRecorderDlg.h
  ${CMAKE_CURRENT_LIST_DIR}/KovTabCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovTabCtrl.h
  ${CMAKE_CURRENT_LIST_DIR}/ShellPages.h
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveHooks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveHooks.h
)
target_link_libraries(kp_app_ui PUBLIC
  kp_app_core kp_calllog_ui kp_archive_ui kp_about_ui kp_ui kp_settings kp_common kp_platform Qt6::Widgets)

# The program; its command line answers --help and --version without a window.
add_executable(kovparlex
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramOptions.h
)
target_link_libraries(kovparlex PRIVATE kp_app_ui)
# The desktop entry's name, so that Wayland shells match the window to it.
target_compile_definitions(kovparlex PRIVATE KP_APP_ID="${KP_APP_ID}")

# The sample branding library: built with the program, used by its tests and
# by anyone who wants to see a branded edition.
add_subdirectory(${PROJECT_SOURCE_DIR}/resources/branding-sample ${PROJECT_BINARY_DIR}/resources/branding-sample)
