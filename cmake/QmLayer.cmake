# One static library per layer folder; every .cpp below the folder, sub-folders
# included, belongs to it, so adding a file needs no edit here. QT turns on
# moc, uic and rcc for the layers that hold windows; their forms live in forms/.
function(qm_layer_library name)
  cmake_parse_arguments(ARG "QT" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_QT)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    file(GLOB_RECURSE qrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(APPEND srcs ${hdrs} ${qrcs})
  endif()
  if(NOT srcs)
    # A layer whose code has not come yet still links.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${srcs} "// This layer has no code yet.\n")
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_QT)
    qm_enable_qt_tools(${name})
  endif()
endfunction()

# moc, uic (forms from forms/) and rcc for one target.
function(qm_enable_qt_tools target)
  set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON
    AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/forms)
  # uic's headers land in the target's build folder.
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/include)
endfunction()

# One test program per layer folder of tests/, discovered by CTest. MAIN names
# the library with main() (default qm_test_main; qm_gui_test_main for widgets).
function(qm_layer_tests name)
  cmake_parse_arguments(ARG "QT" "MAIN" "DEPS" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN qm_test_main)
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(ARG_QT)
    file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    list(APPEND srcs ${hdrs})
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_MAIN} ${ARG_DEPS} GTest::gtest GTest::gmock)
  if(ARG_QT)
    qm_enable_qt_tools(${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# Languages/ beside the program, where the language files are looked up.
function(qm_copy_languages target)
  if(NOT TARGET ${target})
    return()
  endif()
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Languages/*)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_languages.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/Languages $<TARGET_FILE_DIR:${target}>/Languages
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${files})
  add_custom_target(${target}_languages DEPENDS ${stamp})
  add_dependencies(${target} ${target}_languages)
endfunction()
