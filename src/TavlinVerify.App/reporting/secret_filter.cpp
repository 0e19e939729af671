#include "TavlinVerify.App/reporting/secret_filter.h"

#include <algorithm>
#include <array>

#include "base/text/strings.h"

namespace tavlin::app {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsBase64UrlChar(char c) { return IsNameChar(c); }

// The token68 characters of HTTP credentials, padding aside.
bool IsToken68Char(char c) {
  return IsNameChar(c) || c == '.' || c == '~' || c == '+' || c == '/';
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// `lower` is a name in lower case.
bool IsSecretName(std::string_view lower) {
  static constexpr std::array<std::string_view, 5> kNames = {"authorization", "proxy-authorization", "cookie",
                                                             "set-cookie", "dk"};
  for (std::string_view name : kNames) {
    if (lower == name) return true;
  }
  for (std::string_view suffix : {"key", "token", "secret", "password"}) {
    if (EndsWith(lower, suffix)) return true;
  }
  return false;
}

// As the schemes are written in headers, so that prose ("basic checks") is left alone.
bool IsAuthScheme(std::string_view word) {
  return word == "Bearer" || word == "Basic" || word == "Digest" || word == "Negotiate";
}

// Credentials, not a word: a digit, a symbol or a capital after the first letter.
bool LooksLikeCredentials(std::string_view token) {
  for (std::size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    if ((c >= '0' && c <= '9') || !IsNameChar(c) || c == '_' || c == '-' || (i > 0 && c >= 'A' && c <= 'Z')) {
      return true;
    }
  }
  return false;
}

// Whether `c` ends a value: an Authorization value in header form may
// hold spaces ("Bearer abc"), other values end at white space.
bool EndsValue(char c, bool spaces_allowed) {
  switch (c) {
    case '\r': case '\n': case '&': case ',': case ';': case '"': case '\'': case '}':
      return true;
    case ' ': case '\t': case ')': case ']':
      return !spaces_allowed;
    default:
      return false;
  }
}

class Scrubber {
 public:
  explicit Scrubber(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::string Run() {
    while (at_ < text_.size()) {
      if (PrivateKeyBlock() || UrlUserInfo() || WebToken() || Name()) continue;
      out_.push_back(text_[at_++]);
    }
    return std::move(out_);
  }

 private:
  bool StartsHere(std::string_view s) const { return text_.substr(at_, s.size()) == s; }
  bool AtWordStart() const { return at_ == 0 || !IsNameChar(text_[at_ - 1]); }

  void Filter() { out_.append(kFilteredText); }

  bool PrivateKeyBlock() {
    static constexpr std::string_view kBegin = "-----BEGIN ";
    if (!StartsHere(kBegin)) return false;
    const std::size_t head_end = text_.find("-----", at_ + kBegin.size());
    if (head_end == std::string_view::npos) return false;
    const std::string_view label = text_.substr(at_ + kBegin.size(), head_end - at_ - kBegin.size());
    if (!EndsWith(label, "PRIVATE KEY")) return false;
    const std::string end_line = "-----END " + std::string(label) + "-----";
    const std::size_t end = text_.find(end_line, head_end);
    Filter();
    at_ = end == std::string_view::npos ? text_.size() : end + end_line.size();
    return true;
  }

  bool UrlUserInfo() {
    if (!StartsHere("://")) return false;
    std::size_t end = at_ + 3;
    while (end < text_.size() && text_[end] != '@' && text_[end] != '/' && text_[end] != '?' &&
           text_[end] != '#' && !EndsValue(text_[end], false)) {
      ++end;
    }
    if (end == at_ + 3 || end >= text_.size() || text_[end] != '@') return false;
    out_.append("://");
    Filter();
    at_ = end;  // the "@" is copied next
    return true;
  }

  bool WebToken() {
    if (!AtWordStart() || !StartsHere("eyJ")) return false;
    std::size_t end = at_;
    for (int part = 0; part < 3; ++part) {
      const std::size_t start = end;
      while (end < text_.size() && IsBase64UrlChar(text_[end])) ++end;
      if (part < 2) {
        if (end == start || end >= text_.size() || text_[end] != '.') return false;
        ++end;
      }
    }
    Filter();
    at_ = end;
    return true;
  }

  bool Name() {
    if (!AtWordStart() || !IsNameChar(text_[at_])) return false;
    std::size_t end = at_;
    while (end < text_.size() && IsNameChar(text_[end])) ++end;
    const std::string_view word = text_.substr(at_, end - at_);
    const std::string lower = text::ToLowerAscii(word);
    out_.append(word);
    at_ = end;
    if (IsSecretName(lower) && Separator()) {
      Value(lower == "authorization" || lower == "proxy-authorization");
    } else if (IsAuthScheme(word)) {
      Credentials();
    }
    return true;
  }

  // After a name: a closing quote, white space, ":" or "=", white space and
  // an opening quote, each but the separator optional. Copies what it reads.
  bool Separator() {
    std::size_t p = at_;
    if (p < text_.size() && (text_[p] == '"' || text_[p] == '\'')) ++p;
    while (p < text_.size() && IsSpace(text_[p])) ++p;
    if (p >= text_.size() || (text_[p] != ':' && text_[p] != '=')) return false;
    separator_ = text_[p++];
    while (p < text_.size() && IsSpace(text_[p])) ++p;
    quote_ = '\0';
    if (p < text_.size() && (text_[p] == '"' || text_[p] == '\'')) quote_ = text_[p++];
    out_.append(text_.substr(at_, p - at_));
    at_ = p;
    return true;
  }

  // An Authorization value in header form ("Authorization: Bearer abc")
  // runs to the end of its line; in other forms it is one word, or an auth
  // scheme and its credentials ("authorization=Bearer abc").
  void Value(bool authorization) {
    std::size_t end = at_;
    if (quote_ != '\0') {
      while (end < text_.size() && text_[end] != quote_) end += text_[end] == '\\' ? 2 : 1;
      end = std::min(end, text_.size());
    } else {
      const bool to_line_end = authorization && separator_ == ':';
      while (end < text_.size() && !EndsValue(text_[end], to_line_end)) ++end;
      if (authorization && !to_line_end && IsAuthScheme(text_.substr(at_, end - at_))) {
        std::size_t credentials = end;
        while (credentials < text_.size() && IsSpace(text_[credentials])) ++credentials;
        while (credentials < text_.size() && !EndsValue(text_[credentials], false)) ++credentials;
        end = credentials;
      }
    }
    if (end > at_) Filter();
    at_ = end;
  }

  void Credentials() {
    std::size_t p = at_;
    while (p < text_.size() && IsSpace(text_[p])) ++p;
    if (p == at_) return;
    std::size_t end = p;
    while (end < text_.size() && IsToken68Char(text_[end])) ++end;
    while (end < text_.size() && text_[end] == '=') ++end;
    if (end == p || !LooksLikeCredentials(text_.substr(p, end - p))) return;
    out_.append(text_.substr(at_, p - at_));
    Filter();
    at_ = end;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  char separator_ = '\0';
  char quote_ = '\0';
  std::string out_;
};

}  // namespace

std::string ScrubSecrets(std::string_view text) { return Scrubber(text).Run(); }

}  // namespace tavlin::app
