# What the song-list panels (chart, last played) share: the base of their objects and the list
# model (C++), and the views of a row, its picture, the picture's loading ring and the
# panel's centre message.
target_include_directories(app_core PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_sources(app_core PRIVATE
  panels/songs/song_list.h panels/songs/song_list.cpp
  panels/songs/song_panel.h panels/songs/song_panel.cpp)
set(_qml_files)
foreach(_qml IN ITEMS SongRow SongPicture PictureProgressRing PanelMessage)
  set_source_files_properties(panels/songs/${_qml}.qml PROPERTIES QT_RESOURCE_ALIAS ${_qml}.qml)
  list(APPEND _qml_files panels/songs/${_qml}.qml)
endforeach()
qt_target_qml_sources(app_core QML_FILES ${_qml_files})
