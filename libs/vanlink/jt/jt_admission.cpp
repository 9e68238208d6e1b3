#include "jt_admission.h"

#include <random>
#include <sstream>

#include "vanlink/jt/jt808_frame.h"
#include "vanlink/jt/jt808_messages.h"
#include "vanlink/vanlink.h"

namespace {

bool ValidPhone(const std::string& phone) {
  return !phone.empty() && phone.size() <= 20 && phone.find_first_not_of("0123456789") == std::string::npos;
}

bool ValidCode(const std::string& code) {
  if (code.empty() || code.size() > jt::kMaxAuthCode) return false;
  for (const char c : code)
    if (c < 0x21 || c > 0x7E || c == ',') return false;
  return true;
}

std::string NewCode() {
  std::random_device random;
  static const char kHex[] = "0123456789ABCDEF";
  std::string code;
  for (int i = 0; i < 16; ++i) code += kHex[random() % 16];
  return code;
}

}  // namespace

int32_t JtAdmission::Set(const std::string& list) {
  std::string text = list;
  for (char& c : text)
    if (c == ',' || c == ';') c = ' ';
  std::istringstream words(text);
  std::map<std::string, std::string> accepted;
  std::set<std::string> refused;
  for (std::string word; words >> word;) {
    if (word[0] == '-') {
      const std::string phone = word.substr(1);
      if (!ValidPhone(phone)) return VANLINK_ERR_ARGUMENT;
      refused.insert(jt::CanonicalPhone(phone));
      continue;
    }
    const size_t equals = word.find('=');
    const std::string phone = word.substr(0, equals);
    const std::string code = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (!ValidPhone(phone) || (equals != std::string::npos && !ValidCode(code))) return VANLINK_ERR_ARGUMENT;
    accepted[jt::CanonicalPhone(phone)] = code;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [phone, code] : accepted) {
    const auto old = m_accepted.find(phone);
    if (code.empty() && old != m_accepted.end()) code = old->second;
  }
  m_accepted = std::move(accepted);
  m_refused = std::move(refused);
  return VANLINK_OK;
}

JtAdmission::Decision JtAdmission::Decide(const std::string& phone, std::string* code) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_refused.count(phone)) return Decision::Refused;
  const auto found = m_accepted.find(phone);
  if (found == m_accepted.end()) return Decision::Waiting;
  if (found->second.empty()) found->second = NewCode();
  if (code) *code = found->second;
  return Decision::Accepted;
}
