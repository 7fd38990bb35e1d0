#pragma once
// A plain HTTP(S) GET over libcurl for the serializer's download.
#include <stdexcept>
#include <string>

namespace serial {

class EHttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct THttpResponse {
  long status = 0;
  std::string body;
};

// Follows up to five redirects, over http and https only. Connecting may take 15 s, the
// whole transfer 5 min. Throws EHttpError when no response arrives.
THttpResponse HttpGet(const std::string& url);

}  // namespace serial
