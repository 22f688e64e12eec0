# The About page (widgets): the page host's second page.
add_library(kp_about_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AboutDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AboutDlg.h
)
target_link_libraries(kp_about_ui PUBLIC kp_ui kp_common)
