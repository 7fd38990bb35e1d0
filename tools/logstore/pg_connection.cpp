/*
 * Wraps libpq calls so that a failure ends up as masked text in FError, and finds the passwords in
 * a connection URI. PasswordSpans is the one parser: the masking and the password check both work
 * from its spans. Connect stores the URI before its first possible failure, because Fail masks
 * with FUri. Exec, Query and CopyIn then use the same handle and fail at once while there is none.
 */
#include "pg_connection.h"

#include <algorithm>

namespace logstore {

namespace {

constexpr std::string_view Mask = "***";

// Where the text after "scheme://" starts; npos for a text that is no URI.
size_t AfterScheme(std::string_view uri) {
  for (std::string_view scheme : {"postgresql://", "postgres://"})
    if (uri.substr(0, scheme.size()) == scheme) return scheme.size();
  return std::string_view::npos;
}

// A password's place in the text: [from, to).
struct TSpan {
  size_t From = 0, To = 0;
};

// Every password in the URI: the one after "user:" and each password= parameter.
std::vector<TSpan> PasswordSpans(std::string_view uri) {
  std::vector<TSpan> spans;
  size_t start = AfterScheme(uri);
  if (start == std::string_view::npos) return spans;
  const size_t query = std::min(uri.find('?', start), uri.size());
  // The last '@' before the parameters ends the user part: a password may hold '@' or '/'.
  const size_t at = uri.substr(0, query).rfind('@');
  if (at != std::string_view::npos && at >= start) {
    const size_t colon = uri.find(':', start);
    // In "user@host:5432" the colon lies past the '@', and with no colon at all `find` gives npos;
    // neither is below `at`, so no span is added.
    if (colon < at) spans.push_back({colon + 1, at});
  }
  for (size_t p = query; p < uri.size();) {
    const size_t end = std::min(uri.find('&', p + 1), uri.size());
    std::string_view param = uri.substr(p + 1, end - p - 1);
    // p stands on the '?' or '&', so the value starts 1 + 9 characters on: with '?' at 17,
    // "password=" fills 18 to 26 and the value begins at 27.
    if (param.substr(0, 9) == "password=") spans.push_back({p + 10, end});
    p = end;
  }
  // The spans are in text order and do not overlap, which MaskedUri needs when it copies the text
  // between them.
  return spans;
}

std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1; };
    // A '%' without two hex digits after it is kept as it stands. "%41" becomes 4 * 16 + 1 = 65,
    // an 'A'.
    if (s[i] == '%' && i + 2 < s.size() + 0 && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

void ReplaceAll(std::string& text, const std::string& secret) {
  // An empty text matches at any position, so the loop below would insert masks without end.
  if (secret.empty()) return;
  for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + Mask.size()))
    text.replace(p, secret.size(), Mask);
}

// A libpq message with every password of `uri` (as written and as decoded) masked, and
// without its closing newline.
std::string MaskedMessage(std::string text, std::string_view uri) {
  for (const TSpan& s : PasswordSpans(uri)) {
    std::string_view raw = uri.substr(s.From, s.To - s.From);
    ReplaceAll(text, std::string(raw));
    ReplaceAll(text, PercentDecoded(raw));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool IsPgUri(std::string_view uri) { return AfterScheme(uri) != std::string_view::npos; }

bool UriHasPassword(std::string_view uri) {
  // "user:@host" yields an empty span, which does not count as a password.
  for (const TSpan& s : PasswordSpans(uri))
    if (s.To > s.From) return true;
  return false;
}

std::string MaskedUri(std::string_view uri) {
  std::string out;
  size_t done = 0;
  for (const TSpan& s : PasswordSpans(uri)) {
    out += uri.substr(done, s.From - done);
    out += Mask;
    done = s.To;
  }
  out += uri.substr(done);
  return out;
}

std::string TPgResult::SqlState() const {
  const char* state = FResult ? PQresultErrorField(FResult, PG_DIAG_SQLSTATE) : nullptr;
  return state ? state : "";
}

TPgParams& TPgParams::Add(std::string value) {
  FValues.push_back(std::move(value));
  FNull.push_back(false);
  return *this;
}

TPgParams& TPgParams::AddNull() {
  // The empty string only keeps both lists the same length; Values gives a null pointer for this
  // slot.
  FValues.emplace_back();
  FNull.push_back(true);
  return *this;
}

const char* const* TPgParams::Values() const {
  // Rebuilt on each call, since adding a value may move the strings. The pointers hold only until
  // the list is next changed or Values is called again.
  FPointers.clear();
  for (size_t i = 0; i < FValues.size(); ++i) FPointers.push_back(FNull[i] ? nullptr : FValues[i].c_str());
  return FPointers.data();
}

TPgConnection::~TPgConnection() { Close(); }

TPgConnection::TPgConnection(TPgConnection&& o) noexcept
    : FConn(o.FConn), FUri(std::move(o.FUri)), FError(std::move(o.FError)) {
  // Without this both objects would finish the same connection.
  o.FConn = nullptr;
}

TPgConnection& TPgConnection::operator=(TPgConnection&& o) noexcept {
  if (this != &o) {
    Close();
    FConn = o.FConn;
    o.FConn = nullptr;
    FUri = std::move(o.FUri);
    FError = std::move(o.FError);
  }
  return *this;
}

void TPgConnection::Close() {
  if (FConn) PQfinish(FConn);
  FConn = nullptr;
}

bool TPgConnection::Fail(std::string_view text) {
  FError = MaskedMessage(std::string(text), FUri);
  return false;
}

bool TPgConnection::Connect(const std::string& uri, std::chrono::seconds timeout) {
  Close();
  FUri = uri;
  FError.clear();
  if (!IsPgUri(uri)) return Fail("not a PostgreSQL connection URI: " + MaskedUri(uri));
  // The URI's own settings first, then ours: a timeout, and a name the server's views show.
  const std::string seconds = std::to_string(std::max<int64_t>(1, timeout.count()));
  const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
  const char* values[] = {uri.c_str(), seconds.c_str(), "korvane", nullptr};
  // The last argument, 1, makes libpq expand the URI given as dbname. Keywords listed after it
  // win, so a connect_timeout in the URI gives way to this one.
  FConn = PQconnectdbParams(keys, values, 1);
  if (!FConn) return Fail("out of memory for a connection");
  if (PQstatus(FConn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before Close frees it.
    Fail(PQerrorMessage(FConn));
    Close();
    return false;
  }
  return true;
}

// Takes ownership of the result. A null one counts as failed, because Status reports a fatal error
// for it.
TPgResult TPgConnection::Checked(PGresult* r) {
  TPgResult result(r);
  if (!result.Ok()) Fail(FConn ? PQerrorMessage(FConn) : "not connected");
  return result;
}

bool TPgConnection::Exec(const char* sql) {
  if (!FConn) return Fail("not connected");
  return Checked(PQexec(FConn, sql)).Ok();
}

TPgResult TPgConnection::Query(const char* sql, const TPgParams& params, bool binaryResult) {
  if (!FConn) {
    Fail("not connected");
    return {};
  }
  return Checked(PQexecParams(FConn, sql, params.Count(), nullptr, params.Values(), nullptr, nullptr, binaryResult ? 1 : 0));
}

bool TPgConnection::CopyIn(const char* copySql, const std::string& data) {
  if (!FConn) return Fail("not connected");
  TPgResult start(PQexec(FConn, copySql));
  if (start.Status() != PGRES_COPY_IN) return Fail(PQerrorMessage(FConn));
  // Sent in pieces: libpq buffers each one, and a piece's size must fit an int.
  constexpr size_t Piece = 1 << 20;
  // Pieces may end in the middle of a row: 2.5 MiB goes out as two full pieces and one of half a
  // MiB.
  for (size_t at = 0; at < data.size(); at += Piece) {
    const size_t n = std::min(Piece, data.size() - at);
    if (PQputCopyData(FConn, data.data() + at, static_cast<int>(n)) != 1) return Fail(PQerrorMessage(FConn));
  }
  // A null message ends the COPY normally; a text here would make the server fail it.
  if (PQputCopyEnd(FConn, nullptr) != 1) return Fail(PQerrorMessage(FConn));
  bool ok = true;
  // The COPY's own result, then nothing: every result is read so the connection is usable.
  while (PGresult* r = PQgetResult(FConn)) {
    TPgResult result(r);
    // Only the first failure is recorded, but the loop still reads on to the null that ends the
    // command.
    if (result.Status() != PGRES_COMMAND_OK && ok) ok = Fail(PQerrorMessage(FConn));
  }
  return ok;
}

}  // namespace logstore
