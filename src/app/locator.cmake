# The card locator's decisions and its arrival workers: core only, so that the
# main window's library and the tests link it without widgets.
add_library(kp_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CardLocator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CardLocator.h
)
target_link_libraries(kp_app_core PUBLIC kp_platform Qt6::Core)
