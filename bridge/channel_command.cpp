#include "bridge/channel_command.hpp"

namespace dornavik::bridge {

CommandHandler channel_fetch_handler(ChannelStores& stores) {
  return [&stores](CommandCall& call, Responder& responder) {
    if (call.name != "fetch") return false;
    responder.respond(fetch_channel_data(stores, call.caller.webview_label, call.request.headers));
    return true;
  };
}

}  // namespace dornavik::bridge
