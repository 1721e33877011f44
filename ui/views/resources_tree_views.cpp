#include "ui/views/resources_tree_views.h"

#include "platform/paths.h"
#include "store/resource_properties.h"

std::string GetResourceDisplayName(const std::string& resourceID) {
  const qm::TResourceProperties properties(qm::ResourcesFolderPath() + resourceID + "/Properties.xml");
  return qm::GetGeneralValue(properties, "DisplayName", "");
}
