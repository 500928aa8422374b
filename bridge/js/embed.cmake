# The page-side scripts, embedded as text constants of dornavik::bridge::js.
dornavik_embed_text(
  TARGET dornavik_bridge
  NAMESPACE dornavik::bridge::js
  HEADER bridge_script_texts.hpp
  FILES
    first=${CMAKE_CURRENT_LIST_DIR}/first.js
    payload_encoder=${CMAKE_CURRENT_LIST_DIR}/payload_encoder.js
    transport=${CMAKE_CURRENT_LIST_DIR}/transport.js
    metadata=${CMAKE_CURRENT_LIST_DIR}/metadata.js
    core_bundle=${CMAKE_CURRENT_LIST_DIR}/core_bundle.js
    pattern=${CMAKE_CURRENT_LIST_DIR}/pattern.js
    pattern_dispatcher=${CMAKE_CURRENT_LIST_DIR}/pattern_dispatcher.js
    core=${CMAKE_CURRENT_LIST_DIR}/core.js
    event_init=${CMAKE_CURRENT_LIST_DIR}/event_init.js
    link_click=${CMAKE_CURRENT_LIST_DIR}/link_click.js
    path=${CMAKE_CURRENT_LIST_DIR}/path.js
    event_plugin=${CMAKE_CURRENT_LIST_DIR}/event_plugin.js
    drag_region=${CMAKE_CURRENT_LIST_DIR}/drag_region.js
    ipc_object=${CMAKE_CURRENT_LIST_DIR}/ipc_object.js
    ipc_by_messages=${CMAKE_CURRENT_LIST_DIR}/ipc_by_messages.js)
