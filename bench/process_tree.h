#pragma once

// What a process and every process below it cost, read from /proc: processor time
// (user + system) and peak resident memory (VmHWM), summed over the tree, so that a
// program that starts helpers (the web engine's processes) is counted whole.

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

struct ProcessCost {
  double cpuSeconds = 0;
  double peakMegabytes = 0;
  int processes = 0;
};

// pid and its descendants, pid first.
inline std::vector<pid_t> ProcessTree(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      const pid_t child = static_cast<pid_t>(std::atoi(entry->d_name));
      if (child <= 0) continue;
      std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t end = text.rfind(')');  // the name may hold spaces and brackets
      if (end == std::string::npos) continue;
      std::istringstream fields(text.substr(end + 1));
      std::string state;
      pid_t parent = 0;
      fields >> state >> parent;
      children.emplace(parent, child);
    }
    closedir(proc);
  }
  std::vector<pid_t> tree{pid};
  for (size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

// The cost of one process so far; zeros when it is gone.
inline ProcessCost CostOf(pid_t pid) {
  ProcessCost cost;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return cost;
  std::istringstream fields(text.substr(end + 1));
  std::vector<std::string> values;
  for (std::string value; fields >> value && values.size() < 13;) values.push_back(value);
  if (values.size() < 13) return cost;
  // After the name: state is field 3, utime field 14 and stime field 15.
  cost.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) cost.peakMegabytes = std::stod(line.substr(6)) / 1024.0;
  cost.processes = 1;
  return cost;
}

// The summed cost of every process of each tree.
inline ProcessCost CostOfTrees(const std::vector<pid_t>& roots) {
  ProcessCost total;
  for (pid_t root : roots)
    for (pid_t pid : ProcessTree(root)) {
      const ProcessCost one = CostOf(pid);
      total.cpuSeconds += one.cpuSeconds;
      total.peakMegabytes += one.peakMegabytes;
      total.processes += one.processes;
    }
  return total;
}

// Asks every process of the tree to end (the helpers too, which might outlive it).
inline void TerminateTree(pid_t root) {
  for (pid_t pid : ProcessTree(root)) kill(pid, SIGTERM);
}
