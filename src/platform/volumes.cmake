# Mounted volumes (the stand-in for drive letters) and the watcher of mount
# changes. Included by CMakeLists.txt of this folder.
target_sources(kp_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/VolumeSource.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VolumeSource.h
  ${CMAKE_CURRENT_LIST_DIR}/MountWatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MountWatcher.h
)
