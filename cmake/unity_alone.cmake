# Files compiled on their own in a unity build: each defines a file-local
# helper (function, type, constant) under the same name as another file of
# its target, which in one batch would clash. A new clash shows as a
# "redefinition" or "conflicting declaration" error in a
# Unity/unity_N_cxx.cxx file of the build tree: rename the helper, or add the
# file here (path from the top of the checkout).
set(TUVO_UNITY_ALONE
  controls/cameractrl/expt_mng_wnd.cpp
  controls/cameractrl/rec_session.cpp
  controls/event/search_mng_wnd.cpp
  services/camera/camera_service_object_camera_control.cpp
  services/camera/camera_service_object_event_control.cpp
  services/com-adam/service/com_adam_service_object_manager.cpp
  services/com-adam/service/com_adam_unit_service_object.cpp
  services/com-kd109/control/com_brev_service_object_camera_ctrl.cpp
  services/com-kd109/control/com_brev_service_object_http_ctrl.cpp
  services/com-kd109/control/com_brev_service_object_search_ctrl.cpp
  services/com-kd109/device/com_brev_client_session_g711_in_stream_win.cpp
  services/com-kd109/device/com_brev_client_session_g711_stream_win.cpp
  services/com-kd109/device/com_brev_client_session_http_ctrl_win.cpp
  services/com-kd109/device/com_brev_client_session_jpeg_stream_win.cpp
  services/com-kd109/device/com_brev_client_session_search_ctrl_win.cpp
  services/com-kd109/device/com_brev_client_session_serial_ctrl_win.cpp
  services/com-kd109/device/com_brev_client_session_win.cpp
  services/com-kd109/device/com_brev_client_wnd_win.cpp
  services/com-kd109/device/tests/alarm_kdsim_test.cpp
  services/com-kd109/objects/com_brev_service_object_g711_stream.cpp
  services/com-kd109/objects/com_brev_service_object_jpeg_stream.cpp
  services/com-kd109/objects/com_brev_service_object_multicast_jpeg_stream.cpp
  services/database/service/tuvo_service_object_database.cpp
  services/eventlog/log_eracer.cpp
  services/eventlog/tests/event_log_service_test.cpp
  services/export/export_service_object.cpp
  services/play/loader/play_file_loader.cpp
  services/play/loader/play_multi_stream_buffer.cpp
  services/play/play_rec_inspector.cpp
  services/rec/service/rec_request_table.cpp
  services/rec/service/rec_service_object_manager.cpp
  services/rec/service/rec_service_object_stream.cpp
  services/rec/service/rec_service_request_status.cpp
  services/rec/store/multi_stream_buffer.cpp
  services/rec/store/rec_storage_manager.cpp
  setup/dialogs/camera_pages.cpp
  setup/dialogs/system_setting_dlg.cpp
  setup/dialogs/tests/system_setting_dlg_test.cpp
  setup/tests/core_working_db_test.cpp
  tools/kdsim/tests/http_test.cpp
  tools/tuvo-ssp/play_command.cpp
  tools/tuvo-ssp/property_command.cpp
  viewer/managers/play_mng_wnd.cpp
  viewer/managers/rec_mng_wnd.cpp
  viewer/managers/view_mng_dlg.cpp
  viewer/panels/play_ope_dlg.cpp
)
# The property belongs to the folder that made the target: set it in each
# folder on the way up.
foreach(file IN LISTS TUVO_UNITY_ALONE)
  get_filename_component(dir ${file} DIRECTORY)
  while(dir)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${file} DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()
