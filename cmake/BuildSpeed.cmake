# How the build is kept quick (the full build and test run must fit in CI's
# time on two cores). Nothing here changes the code that is built:
#
# - a faster linker (lld) when the compiler can use it;
# - in the sanitizer build, line tables instead of full debug information
#   (the reports' stacks keep function, file and line);
# - precompiled headers: the Qt, standard library and GoogleTest headers
#   that nearly every source includes are parsed once per build instead of
#   once per source. Three precompiled headers (core, widgets, tests), each
#   made by a small target of its own with the project's common flags, are
#   reused by every target of the same kind (kp_use_precompiled_headers(),
#   called once at the end of the top-level CMakeLists.txt). A core library
#   gets the core one, so it still sees no widget headers.
#
# KP_FAST_LINKER=OFF and KP_PCH=OFF turn the linker and the headers off.

option(KP_FAST_LINKER "Link with lld when the compiler can" ON)
option(KP_PCH "Precompile the common Qt, standard and GoogleTest headers" ON)

if(KP_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KP_HAVE_LLD)
  if(KP_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(KP_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # After the build type's -g, so this one counts.
  add_compile_options(-gline-tables-only)
endif()

# The headers, most used first. Only headers whose content does not depend
# on a target's own definitions (QT_*_LIB): no QtTest, no QtSql delegates.
set(kp_pch_core_headers
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional>
  <map> <memory> <mutex> <optional> <string> <thread> <utility> <vector>
  <QString> <QStringList> <QByteArray> <QList> <QHash> <QSet> <QMap>
  <QVariant> <QObject> <QPointer> <QCoreApplication> <QTimer> <QThread>
  <QElapsedTimer> <QDir> <QFile> <QFileInfo> <QDirIterator> <QTemporaryDir>
  <QProcess> <QRegularExpression> <QDate> <QDateTime> <QUrl>
  <QStandardPaths>)
set(kp_pch_widgets_headers
  ${kp_pch_core_headers}
  <QApplication> <QWidget> <QLabel> <QPushButton> <QLineEdit> <QPainter>
  <QKeyEvent> <QMouseEvent> <QTableView> <QHeaderView> <QAction> <QComboBox>
  <QCheckBox> <QDialog> <QAbstractButton> <QScreen> <QPixmap> <QImage>
  <QIcon> <QMenu> <QSlider> <QStyle> <QVBoxLayout> <QHBoxLayout>
  <QGridLayout> <QMessageBox> <QProgressBar> <QScrollBar> <QToolTip>)
set(kp_pch_test_headers
  ${kp_pch_widgets_headers}
  <gtest/gtest.h> <gmock/gmock.h>)

# The targets that make the three headers: an empty source each, the same
# flags as every other target (they are made here, after the common flags).
function(kp_add_pch_owner name headers)
  add_library(${name} STATIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/PchAnchor.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${${headers}})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
endfunction()

# Every target below DIR, depth first.
function(kp_collect_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kp_collect_targets(${sub} below)
    list(APPEND here ${below})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# Whether TARGET's compile sees Qt's core, its widgets or GoogleTest: the
# libraries it links and, through them, their interface libraries.
function(kp_compile_closure target out)
  set(seen "")
  set(todo "")
  get_target_property(direct ${target} LINK_LIBRARIES)
  if(direct)
    list(APPEND todo ${direct})
  endif()
  while(todo)
    list(POP_FRONT todo item)
    # $<LINK_ONLY:x> brings no headers; other generator expressions are not
    # followed.
    if(item MATCHES "^\\$<" OR item IN_LIST seen)
      continue()
    endif()
    if(NOT TARGET ${item})
      # Imported in another folder, so not seen from here: pkg-config's may
      # bring flags of their own.
      if(item MATCHES "^PkgConfig::")
        list(APPEND seen KP_OWN_COMPILE_OPTIONS)
      endif()
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    list(APPEND seen ${item})
    # Flags from outside (pkg-config's -pthread defines _REENTRANT) would
    # not match the precompiled header's.
    get_target_property(options ${item} INTERFACE_COMPILE_OPTIONS)
    if(options AND NOT item MATCHES "^(Qt6|GTest)::")
      list(APPEND seen KP_OWN_COMPILE_OPTIONS)
    endif()
    get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND todo ${iface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(kp_use_precompiled_headers)
  if(NOT KP_PCH)
    return()
  endif()
  find_package(GTest QUIET)
  kp_add_pch_owner(kp_pch_core kp_pch_core_headers Qt6::Core)
  kp_add_pch_owner(kp_pch_widgets kp_pch_widgets_headers Qt6::Widgets)
  if(TARGET GTest::gtest AND TARGET GTest::gmock)
    kp_add_pch_owner(kp_pch_test kp_pch_test_headers Qt6::Widgets GTest::gtest GTest::gmock)
  endif()

  kp_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    if(target MATCHES "^kp_pch_" OR excluded OR own
       OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    kp_compile_closure(${target} closure)
    if("KP_OWN_COMPILE_OPTIONS" IN_LIST closure)
      continue()
    endif()
    if("Qt6::Widgets" IN_LIST closure AND "GTest::gtest" IN_LIST closure
       AND "GTest::gmock" IN_LIST closure AND TARGET kp_pch_test)
      set(owner kp_pch_test)
    elseif("Qt6::Widgets" IN_LIST closure)
      set(owner kp_pch_widgets)
    elseif("Qt6::Core" IN_LIST closure)
      set(owner kp_pch_core)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    # A program's moc file is nearly always empty (a test's objects are
    # rarely QObjects), and loading the header would cost more than it saves.
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc AND type STREQUAL "EXECUTABLE")
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
