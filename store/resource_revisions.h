#pragma once
// A resource's revision: changed whenever the topics a list read earlier stop
// being the resource's (it was removed or relearned). A list that fills from
// an earlier read notes the revision before the read and drops what it read
// once the revision differs, so that a removed resource's rows never come back.
#include <cstdint>
#include <string>

namespace qm {

std::uint64_t ResourceRevision(const std::string& id);
// Called before the resource's folder goes or is replaced.
void NewResourceRevision(const std::string& id);
// What was read of the resource since `revision` was noted is no longer its
// own: it was removed or relearned, or its removal is under way. A removal
// gives the new revision before its waits and moves the folder after them,
// so a read begun in between notes the new revision yet reads what goes.
bool ResourceChangedSince(const std::string& id, std::uint64_t revision);

}  // namespace qm
