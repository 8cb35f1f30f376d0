/*
 * Reads the tracks of an XSPF text in one forward pass. Read looks at what follows each '<'
 * (comment, CDATA, processing instruction, other declaration, end tag, start tag) and keeps a
 * stack of local element names. Opened and Closed run at each element boundary. Opened picks from
 * the stack path the track_ field, if any, that text goes to. Closed trims the gathered text into
 * that field and appends the track to items. The first error message is kept and ends the scan,
 * and ReadXspf then empties items.
 */
#include "app/xspf_reader.h"

#include <cstdint>

#include "app/playlist_text.h"

namespace {

constexpr size_t kMaxDepth = 64;  // deeper nesting is no playlist

class XmlScan {
 public:
  explicit XmlScan(std::string_view text) : s_(text) {}

  bool Read(std::vector<PlaylistItem>& items, std::string* why);

 private:
  // Keeps only the first message, so the cause reported is the first failure.
  bool Fail(const char* message) {
    if (error_.empty()) error_ = message;
    return false;
  }
  // On failure at_ stays put; the error_ now set ends Read's loop even where this result is
  // ignored.
  bool Skip(std::string_view terminator) {
    const size_t end = s_.find(terminator, at_);
    if (end == std::string_view::npos) return Fail("the XML ends inside markup");
    at_ = end + terminator.size();
    return true;
  }
  bool SkipDoctype();
  // Appends the text of character data up to the next '<', references decoded.
  bool ReadText(std::string& out);
  bool Reference(std::string_view name, std::string& out);
  // Drops any prefix, so "x:track" matches "track"; namespace URIs are never checked.
  static std::string_view LocalName(std::string_view qualified) {
    const size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
  }
  bool StartTag(std::vector<std::string>& stack, bool& selfClosing);
  void Opened(const std::vector<std::string>& stack);
  void Closed(const std::vector<std::string>& stack, std::vector<PlaylistItem>& items);

  std::string_view s_;
  size_t at_ = 0;
  std::string error_;
  bool sawPlaylist_ = false;
  // The track being read, and which of its fields the text goes to.
  PlaylistItem track_;
  // Set by the first non-empty location; a track is kept only with it set.
  bool haveLocation_ = false;
  std::string* textTo_ = nullptr;
  std::string text_;
};

// A '>' ends the declaration only at bracket depth zero: in <!DOCTYPE p [<!ENTITY e 'x'>]> the
// inner '>' is passed at depth 1.
bool XmlScan::SkipDoctype() {
  // "<!DOCTYPE name [ internal subset ]>": the subset may hold '>' inside its declarations.
  int brackets = 0;
  for (; at_ < s_.size(); ++at_) {
    const char c = s_[at_];
    if (c == '[') ++brackets;
    if (c == ']') --brackets;
    if (c == '>' && brackets <= 0) {
      ++at_;
      return true;
    }
  }
  return Fail("the XML ends inside its DOCTYPE");
}

// Any name other than the five predefined ones and numeric references fails, so entities declared
// in a DOCTYPE never expand.
bool XmlScan::Reference(std::string_view name, std::string& out) {
  if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "amp") out += '&';
  else if (name == "quot") out += '"';
  else if (name == "apos") out += '\'';
  else if (name.size() > 1 && name[0] == '#') {
    uint32_t c = 0;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    // Eight digits keep c within uint32_t: at most 0xFFFFFFFF in hex, 99999999 in decimal.
    if (digits.empty() || digits.size() > 8) return Fail("a bad character reference");
    for (char d : digits) {
      int v = -1;
      if (d >= '0' && d <= '9') v = d - '0';
      else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
      if (v < 0) return Fail("a bad character reference");
      c = c * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    }
    // NUL, values past 0x10FFFF and surrogates fail; &#x41; appends 'A'.
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return Fail("a bad character reference");
    AppendUtf8(out, c);
  } else {
    return Fail("an entity this reader does not expand");
  }
  return true;
}

bool XmlScan::ReadText(std::string& out) {
  while (at_ < s_.size() && s_[at_] != '<') {
    if (s_[at_] == '&') {
      const size_t semi = s_.find(';', at_);
      // The name may be at most 11 bytes; a '&' without a ';' close behind it fails the read
      // instead of staying text.
      if (semi == std::string_view::npos || semi - at_ > 12) return Fail("a bad character reference");
      if (!Reference(s_.substr(at_ + 1, semi - at_ - 1), out)) return false;
      at_ = semi + 1;
    } else {
      out += s_[at_++];
    }
  }
  return true;
}

bool XmlScan::StartTag(std::vector<std::string>& stack, bool& selfClosing) {
  // at_ is just past '<'.
  size_t nameEnd = at_;
  while (nameEnd < s_.size() && s_[nameEnd] != '>' && s_[nameEnd] != '/' && s_[nameEnd] != ' ' &&
         s_[nameEnd] != '\t' && s_[nameEnd] != '\r' && s_[nameEnd] != '\n')
    ++nameEnd;
  if (nameEnd == at_) return Fail("an element without a name");
  // Only the local name is stacked; end tags are compared the same way.
  stack.emplace_back(LocalName(s_.substr(at_, nameEnd - at_)));
  at_ = nameEnd;
  // Attributes: name="value" or name='value'; a '>' inside quotes does not end the tag.
  char quote = 0;
  // Attributes are skipped, not parsed: only the quote state matters here.
  for (; at_ < s_.size(); ++at_) {
    const char c = s_[at_];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      selfClosing = at_ > 0 && s_[at_ - 1] == '/';
      ++at_;
      return true;
    }
  }
  return Fail("the XML ends inside a tag");
}

// Paths are matched by depth: stack[0] is the root, so a track's location sits at depth 4. The
// root's name is not compared there, but Read fails without a playlist root.
void XmlScan::Opened(const std::vector<std::string>& stack) {
  const size_t d = stack.size();
  if (d == 1 && stack[0] == "playlist") sawPlaylist_ = true;
  if (d == 3 && stack[1] == "trackList" && stack[2] == "track") {
    track_ = {};
    track_.isUri = true;
    haveLocation_ = false;
  }
  // Any start tag ends collection for the enclosing element and drops the text it gathered so far.
  textTo_ = nullptr;
  text_.clear();
  if (d == 4 && stack[1] == "trackList" && stack[2] == "track") {
    if (stack[3] == "location" && !haveLocation_) textTo_ = &track_.location;
    if (stack[3] == "title") textTo_ = &track_.title;
    if (stack[3] == "creator") textTo_ = &track_.performer;
  }
}

void XmlScan::Closed(const std::vector<std::string>& stack, std::vector<PlaylistItem>& items) {
  const size_t d = stack.size();
  // The field is overwritten, so a repeated title or creator keeps the last one.
  if (textTo_ && d == 4) {
    // Surrounding white space is layout, not part of a name.
    const size_t first = text_.find_first_not_of(" \t\r\n");
    const size_t last = text_.find_last_not_of(" \t\r\n");
    *textTo_ = first == std::string::npos ? "" : text_.substr(first, last - first + 1);
    if (textTo_ == &track_.location && !track_.location.empty()) haveLocation_ = true;
  }
  textTo_ = nullptr;
  // A track without a non-empty location is dropped.
  if (d == 3 && stack[1] == "trackList" && stack[2] == "track" && haveLocation_) items.push_back(track_);
}

bool XmlScan::Read(std::vector<PlaylistItem>& items, std::string* why) {
  std::vector<std::string> stack;
  bool rootClosed = false;
  while (at_ < s_.size() && error_.empty()) {
    if (s_[at_] != '<') {
      std::string scratch;
      // Text outside collecting elements still goes through ReadText, so a bad reference anywhere
      // fails the read.
      if (!ReadText(textTo_ ? text_ : scratch)) break;
      continue;
    }
    const std::string_view rest = s_.substr(at_);
    if (rest.substr(0, 4) == "<!--") {
      at_ += 4;
      Skip("-->");
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      const size_t start = at_ + 9;
      at_ = start;
      // CDATA is taken raw, without decoding; at_ - 3 is where "]]>" began.
      if (Skip("]]>") && textTo_) text_ += s_.substr(start, at_ - 3 - start);
    } else if (rest.substr(0, 2) == "<?") {
      at_ += 2;
      Skip("?>");
    } else if (rest.substr(0, 2) == "<!") {
      at_ += 2;
      SkipDoctype();
    } else if (rest.substr(0, 2) == "</") {
      at_ += 2;
      const size_t close = s_.find('>', at_);
      if (close == std::string_view::npos) {
        Fail("the XML ends inside a tag");
        break;
      }
      std::string_view name = s_.substr(at_, close - at_);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
        name.remove_suffix(1);
      if (stack.empty() || LocalName(name) != stack.back()) {
        Fail("an end tag that does not match its start");
        break;
      }
      Closed(stack, items);
      stack.pop_back();
      at_ = close + 1;
      // After the root closes, only text, comments and processing instructions may follow.
      if (stack.empty()) rootClosed = true;
    } else {
      ++at_;
      if (rootClosed) {
        Fail("more than one root element");
        break;
      }
      bool selfClosing = false;
      if (!StartTag(stack, selfClosing)) break;
      // Checked after the push: 64 levels pass, the 65th fails.
      if (stack.size() > kMaxDepth) {
        Fail("elements nest too deep");
        break;
      }
      Opened(stack);
      if (selfClosing) {
        Closed(stack, items);
        stack.pop_back();
        if (stack.empty()) rootClosed = true;
      }
    }
  }
  if (error_.empty() && !stack.empty()) Fail("the XML ends before its elements close");
  if (error_.empty() && !sawPlaylist_) Fail("no XSPF playlist element");
  if (!error_.empty()) {
    if (why) *why = "not a readable XSPF playlist: " + error_;
    return false;
  }
  return true;
}

}  // namespace

// items is cleared on entry and on failure, so it holds tracks only when true is returned.
bool ReadXspf(std::string_view text, std::vector<PlaylistItem>& items, std::string* why) {
  items.clear();
  XmlScan scan(text);
  const bool ok = scan.Read(items, why);
  if (!ok) items.clear();
  return ok;
}
