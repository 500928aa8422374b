// The `__VELQO_CHANNEL__` group's one command, `fetch`, as a command-group handler.
#pragma once

#include "bridge/channels.hpp"
#include "bridge/dispatcher.hpp"

namespace dornavik::bridge {

// Knows only "fetch"; answers it at once from the calling web view's channel data store.
CommandHandler channel_fetch_handler(ChannelStores& stores);

}  // namespace dornavik::bridge
