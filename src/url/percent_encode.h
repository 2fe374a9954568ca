// Percent-encoding: the Standard's percent-encode sets, encoding and decoding (internal).
#pragma once

#include <string>
#include <string_view>

namespace velk::url {

// Each set contains the previous one, except that form-urlencoded builds on component.
enum class EncodeSet {
  kC0Control,       // C0 controls and every byte above 0x7E
  kFragment,        // C0 control + space " < > `
  kQuery,           // C0 control + space " # < >
  kSpecialQuery,    // query + '
  kPath,            // query + ? ^ ` { }
  kUserinfo,        // path + / : ; = @ [ \ ] |
  kComponent,       // userinfo + $ % & + ,
  kFormUrlencoded,  // component + ! ' ( ) ~
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends byte to out, as %XX (upper-case hex) when it is in set.
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// Appends every byte of bytes, each as append_percent_encoded does.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Replaces each %XX (two hex digits) by its byte; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view input);

}  // namespace velk::url
