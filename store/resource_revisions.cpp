#include "store/resource_revisions.h"

#include <mutex>
#include <unordered_map>

#include "store/resources_tree.h"

namespace qm {

namespace {

std::mutex RevisionsLock;
// One counter for all resources: a revision taken once never comes again,
// also for an ID reused by a new resource.
std::uint64_t LastRevision = 0;
std::unordered_map<std::string, std::uint64_t>& Revisions() {
  static std::unordered_map<std::string, std::uint64_t> revisions;
  return revisions;
}

}  // namespace

std::uint64_t ResourceRevision(const std::string& id) {
  const std::lock_guard<std::mutex> lock(RevisionsLock);
  const auto it = Revisions().find(id);
  return it == Revisions().end() ? 0 : it->second;
}

void NewResourceRevision(const std::string& id) {
  const std::lock_guard<std::mutex> lock(RevisionsLock);
  Revisions()[id] = ++LastRevision;
}

bool ResourceChangedSince(const std::string& id, std::uint64_t revision) {
  return ResourceRevision(id) != revision || ResourceRemovalUnderWay(id);
}

}  // namespace qm
