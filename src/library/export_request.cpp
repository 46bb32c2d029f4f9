/*
 * Decodes a JSON value into an ExportRequest through a single base::RecordReader, which gets the
 * accepted field names and the caller's choice for repeated keys.
 */
#include "library/export_request.h"

namespace library {

std::optional<ExportRequest> decode_export_request(const nlohmann::json& value, base::RepeatedKeys repeated,
                                                   std::string* error) {
  base::RecordReader reader(
      value, "ExportRequest",
      {"source", "output", "format", "start", "end", "width", "fps", "quality", "mute", "duration"}, repeated);
  ExportRequest req;
  reader.required("source", req.source);
  reader.required("output", req.output);
  reader.required("format", req.format);
  reader.required("start", req.start);
  reader.required("end", req.end);
  reader.optional("width", req.width);
  reader.optional("fps", req.fps);
  reader.required("quality", req.quality);
  reader.required("mute", req.mute);
  reader.optional("duration", req.duration);
  // The only check of the outcome: the field calls above are not tested singly, and a partly
  // filled req is dropped here.
  if (!reader.finish(error)) return std::nullopt;
  return req;
}

}  // namespace library
