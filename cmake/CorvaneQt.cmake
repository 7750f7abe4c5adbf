# SPDX-License-Identifier: GPL-3.0-or-later
# Finds Qt 5.15 or Qt 6 (6.4 and newer) with the components in
# CORVANE_QT_COMPONENTS. CORVANE_QT_MAJOR chooses: 5, 6, or auto (6 when it is
# installed with every component, else 5). Targets link the versionless
# Qt::<Component>; CORVANE_QT_COMPAT_LIBS names what common/qtcompat.h needs
# beyond them (Qt 6: the Qt 5 text codecs).
set(CORVANE_QT_MAJOR auto CACHE STRING "Qt major version: 5, 6 or auto (6 when found, else 5)")
set_property(CACHE CORVANE_QT_MAJOR PROPERTY STRINGS auto 5 6)

if(CORVANE_QT_MAJOR STREQUAL "auto")
  find_package(Qt6 6.4 CONFIG QUIET COMPONENTS ${CORVANE_QT_COMPONENTS} Core5Compat)
  if(Qt6_FOUND)
    set(CORVANE_QT_VERSION_MAJOR 6)
  else()
    set(CORVANE_QT_VERSION_MAJOR 5)
  endif()
elseif(CORVANE_QT_MAJOR STREQUAL "5" OR CORVANE_QT_MAJOR STREQUAL "6")
  set(CORVANE_QT_VERSION_MAJOR ${CORVANE_QT_MAJOR})
else()
  message(FATAL_ERROR "CORVANE_QT_MAJOR must be 5, 6 or auto, not \"${CORVANE_QT_MAJOR}\"")
endif()

if(CORVANE_QT_VERSION_MAJOR EQUAL 6)
  find_package(Qt6 6.4 CONFIG REQUIRED COMPONENTS ${CORVANE_QT_COMPONENTS} Core5Compat)
  set(CORVANE_QT_COMPAT_LIBS Qt::Core5Compat)
  set(CORVANE_QT_DIR ${Qt6_DIR})
else()
  find_package(Qt5 5.15 CONFIG REQUIRED COMPONENTS ${CORVANE_QT_COMPONENTS})
  set(CORVANE_QT_COMPAT_LIBS)
  set(CORVANE_QT_DIR ${Qt5_DIR})
endif()
# Kept for the scripts that read the build's cache (tools/run-tests).
set(CORVANE_QT_VERSION_MAJOR ${CORVANE_QT_VERSION_MAJOR} CACHE INTERNAL "Qt major version of this build")
message(STATUS "Building with Qt ${CORVANE_QT_VERSION_MAJOR}")
