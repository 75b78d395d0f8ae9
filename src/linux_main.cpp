// Wires the Linux platform to the program; nothing else constructs a backend.
#include <malloc.h>

#include "common/failures.h"
#include "decoders/file_picture_loader.h"
#include "platform/curl/curl_http_transfer.h"
#include "platform/freetype/freetype_text_renderer.h"
#include "platform/posix/posix_event_loop.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_picture_file.h"
#include "platform/posix/posix_process.h"
#include "platform/posix/stderr_journal.h"
#include "platform/x11/x11_window_system.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  // A fixed threshold: every picture-sized buffer gets pages of its own and
  // gives them back when it goes. glibc would otherwise raise the threshold
  // past the size of the first frame freed and keep later ones in the heap,
  // where a freed frame still counts as resident.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  rvz::StderrJournal journal;
  try {
    // The loop first: it takes over the termination signals before anything
    // else, and it outlives the activation socket it watches.
    rvz::PosixEventLoop loop;
    rvz::PosixProcess process(argc, argv);
    rvz::X11WindowSystem windows(loop, rvz::kApplicationTitle);
    process.onActivate(loop, [&windows] { windows.activate(); });
    process.keepAliveFrom(loop);
    rvz::CurlHttpTransfer http(loop, loop);
    rvz::PosixFileSystem files;
    rvz::FilePictureLoader pictures(rvz::openPosixPictureFile);
    rvz::FreetypeTextRenderer text;
    rvz::Platform platform{windows, loop, http, process, files, pictures, text, journal};
    rvz::Startup startup(platform);
    return startup.run();
  } catch (const rvz::Failure& failure) {
    // No window system to report through.
    journal.writeLine(rvz::Journal::Priority::Error, failure.what());
    return 1;
  }
}
