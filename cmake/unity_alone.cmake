# Files compiled on their own in a unity build: each defines a file-local
# helper (function, type, constant) under the same name as another file of
# its target, which in one batch would clash. A new clash shows as a
# "redefinition" or "conflicting declaration" error in a
# Unity/unity_N_cxx.cxx file of the build tree: rename the helper, or add the
# file here (path from the top of the checkout).
set(TUVO_UNITY_ALONE
  framework/base/thread/base_thread_win.cpp
  framework/base/time/base_time.cpp
  framework/base/time/clock.cpp
  framework/service/app/tuvo_service_object_manager_sample.cpp
  framework/session/client/tuvo_client_session_stream_imp.cpp
  framework/session/server/tuvo_server_session_control.cpp
  framework/session/server/tuvo_server_session_property.cpp
  framework/session/server/tuvo_server_session_service.cpp
  framework/session/server/tuvo_server_session_stream.cpp
  framework/transport/ssp/ssp_writer.cpp
  framework/transport/ssp/tests/util_ssp_codec_test.cpp
  framework/values/message/tuvo_client_session_property.cpp
  framework/values/message/tuvo_client_session_property_ops.cpp
  framework/values/message/tuvo_message_imp.cpp
  framework/values/tests/util_values_io_test.cpp
  framework/values/tests/util_values_tree_test.cpp
  platform/audio/alsa_capture.cpp
  platform/audio/capture.cpp
  platform/worker/tests/worker_socket_test.cpp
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
