/*
 * Swaps the success mark in the answer to a unit query for a configured value; an answer without
 * that mark passes unchanged.
 */
#include "query_fault.h"

#include <algorithm>
#include <cctype>

std::string WithQueryFault(const SimFaults& faults, const std::string& request, std::string answer) {
  if (!faults.queryResult || request.find("\"DEVICE_QUERY\"") == std::string::npos) return answer;
  const std::string given = " Result=\"1\"";
  const size_t at = answer.find(given);
  if (at != std::string::npos) answer.replace(at, given.size(), " Result=\"" + *faults.queryResult + "\"");
  return answer;
}

bool IsQueryResultValue(const std::string& text) {
  // These characters need no escaping inside an XML attribute.
  return text.size() <= 16 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == ' ';
         });
}
