#pragma once

#include "platform/event_loop.h"
#include "platform/file_system.h"
#include "platform/http_transfer.h"
#include "platform/journal.h"
#include "platform/picture_loader.h"
#include "platform/process_services.h"
#include "platform/text_renderer.h"
#include "platform/window_system.h"

namespace rvz {

// What the program needs of the machine, handed down from main.
struct Platform {
  WindowSystem& windows;
  EventLoop& loop;
  HttpTransfer& http;
  ProcessServices& process;
  FileSystem& files;
  PictureLoader& pictures;
  TextRenderer& text;
  Journal& journal;
};

}  // namespace rvz
