#pragma once

#include <httplib.h>

#include <string>

namespace tw::standin {

// httplib drops request headers with empty values and forgets their order,
// yet an empty header is exactly what a test may need to see. This server
// keeps the raw head (request line and header lines) of the request being
// served, for the handler running on the same thread. One request per
// connection: the reply closes it.
class RecordingServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override;
};

// The raw head of the request the calling thread is serving; empty outside one.
const std::string& currentRequestHead();

} // namespace tw::standin
