# The Call Log page and its list (widgets).
add_library(kp_calllog_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CallLogDlg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallLogOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallDetailsCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolTipListCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallListTableModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareUpdateCommand.cpp
)
target_link_libraries(kp_calllog_ui PUBLIC kp_calllog kp_settings kp_firmware_api kp_ui)
