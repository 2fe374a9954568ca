#include "testing/test_behaviours.h"

#include <algorithm>
#include <utility>

#include "testing/test_wire.h"

namespace velk::testing {
namespace {

constexpr std::size_t kChunkBytes = 16 * 1024;

struct BodyPlan {
  Framing framing = Framing::ContentLength;
  std::size_t piece = 0;  // 0: all at once
  std::chrono::milliseconds delay{0};
};

HeaderList with_framing(HeaderList headers, Framing framing, std::size_t length) {
  if (framing == Framing::ContentLength)
    headers.emplace_back("Content-Length", std::to_string(length));
  else
    headers.emplace_back("Transfer-Encoding", "chunked");
  return headers;
}

// Sends `body` framed as planned; the last chunk ends a chunked body only when `finish`.
bool send_body(Exchange& exchange, std::string_view body, const BodyPlan& plan, bool finish = true) {
  std::size_t piece = plan.piece;
  if (piece == 0)
    piece = plan.framing == Framing::Chunked ? kChunkBytes : std::max<std::size_t>(body.size(), 1);
  for (std::size_t offset = 0; offset < body.size(); offset += piece) {
    if (plan.delay.count() > 0 && !exchange.pause(plan.delay)) return false;
    std::string_view part = body.substr(offset, piece);
    if (!exchange.send(plan.framing == Framing::Chunked ? chunk(part) : std::string(part))) return false;
  }
  if (plan.framing == Framing::Chunked && finish) return exchange.send(kLastChunk);
  return true;
}

bool send_whole(Exchange& exchange, int status, HeaderList headers, std::string_view body) {
  return exchange.send(
             response_head(status, with_framing(std::move(headers), Framing::ContentLength, body.size()))) &&
         exchange.send(body);
}

}  // namespace

Responder bytes_responder(std::string bytes, ServeOptions options) {
  return [bytes = std::move(bytes), options = std::move(options)](const RecordedRequest& request,
                                                                  Exchange& exchange) {
    int status = 200;
    std::string_view body = bytes;
    HeaderList headers{{"Content-Type", options.content_type}, {"Accept-Ranges", "bytes"}};
    std::string range_header = request.range();
    ByteRange range;
    if (options.honour_range && !range_header.empty()) {
      switch (answer_range(range_header, bytes.size(), range)) {
        case RangeAnswer::Partial:
          status = 206;
          body = body.substr(range.first, range.last - range.first + 1);
          headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                    std::to_string(range.last) + "/" +
                                                    std::to_string(bytes.size()));
          break;
        case RangeAnswer::Unsatisfiable:
          status = 416;
          body = {};
          headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
          break;
        case RangeAnswer::Whole:
          break;
      }
    }
    BodyPlan plan{options.framing, options.trickle_bytes, options.trickle_delay};
    return exchange.send(
               response_head(status, with_framing(std::move(headers), options.framing, body.size()))) &&
           send_body(exchange, body, plan);
  };
}

Responder status_responder(int status, std::string body) {
  return [status, body = std::move(body)](const RecordedRequest&, Exchange& exchange) {
    return send_whole(exchange, status, {{"Content-Type", "text/plain"}}, body);
  };
}

Responder redirect_responder(int status, std::string location) {
  return [status, location = std::move(location)](const RecordedRequest&, Exchange& exchange) {
    return send_whole(exchange, status, {{"Location", location}}, "");
  };
}

Responder short_body_responder(std::string bytes, std::size_t sent) {
  return [bytes = std::move(bytes), sent](const RecordedRequest&, Exchange& exchange) {
    HeaderList headers =
        with_framing({{"Content-Type", "application/octet-stream"}}, Framing::ContentLength, bytes.size());
    if (exchange.send(response_head(200, headers))) exchange.send(std::string_view(bytes).substr(0, sent));
    return false;
  };
}

Responder close_mid_body_responder(std::string bytes, std::size_t sent) {
  return [bytes = std::move(bytes), sent](const RecordedRequest&, Exchange& exchange) {
    HeaderList headers = with_framing({{"Content-Type", "application/octet-stream"}}, Framing::Chunked, 0);
    if (exchange.send(response_head(200, headers)))
      send_body(exchange, std::string_view(bytes).substr(0, sent), {Framing::Chunked}, /*finish=*/false);
    return false;
  };
}

Responder overlong_responder(std::string bytes, std::string extra, Framing framing) {
  return [bytes = std::move(bytes), extra = std::move(extra), framing](const RecordedRequest&,
                                                                       Exchange& exchange) {
    HeaderList headers = with_framing({{"Content-Type", "application/octet-stream"}}, framing, bytes.size());
    bool sent = exchange.send(response_head(200, headers)) && send_body(exchange, bytes + extra, {framing});
    // Bytes past a declared length would be read as the next answer: that connection is done.
    return sent && framing == Framing::Chunked;
  };
}

Responder stall_responder(std::string bytes, std::size_t sent) {
  return [bytes = std::move(bytes), sent](const RecordedRequest&, Exchange& exchange) {
    std::string_view body = bytes;
    std::size_t first = std::min(sent, body.size());
    HeaderList headers =
        with_framing({{"Content-Type", "application/octet-stream"}}, Framing::ContentLength, body.size());
    return exchange.send(response_head(200, headers)) && exchange.send(body.substr(0, first)) &&
           exchange.wait_for_release() && exchange.send(body.substr(first));
  };
}

Responder handler_responder(Handler handler) {
  return [handler = std::move(handler)](const RecordedRequest& request, Exchange& exchange) {
    Reply reply = handler(request);
    HeaderList headers{{"Content-Type", reply.content_type}};
    headers.insert(headers.end(), reply.headers.begin(), reply.headers.end());
    return send_whole(exchange, reply.status, std::move(headers), reply.body);
  };
}

}  // namespace velk::testing
