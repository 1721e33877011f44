#pragma once
// The XML form of one stored topic: a document with the root "Root" whose
// children hold the topic's members, element by element.
#include "store/resource_topic.h"
#include "store/xml_document.h"

// Replaces the document's content by the topic.
void TopicToDocument(const TResourceTopic& topic, qm::XmlDocument& doc);

// Reads every member from the document. False, with the topic reset, when the
// document has no root or "TopicFlags", "FavoriteTopic", or a present
// "LatestActualization2" pair, cannot be read.
bool TopicFromDocument(qm::XmlDocument& doc, TResourceTopic& topic);
