// ValueList: a singly linked list of Strings on the module heap.
#include "functions/value_list.h"

ValueList::~ValueList() {
  while (first) {
    Node* next = first->next;
    delete first;
    first = next;
  }
}

bool ValueList::Append(const String& value) {
  Node* node = new Node(value);
  if (!node) return false;
  // last is null only while the list is empty, so appending needs no walk from first.
  if (last) last->next = node;
  else first = node;
  last = node;
  ++count;
  return true;
}

bool ValueList::AppendQuoted(const char* name) { return Append(String("\"") + name + "\""); }

String ValueList::Joined(const char* separator) const {
  String joined;
  for (Node* node = first; node; node = node->next) {
    // Comparing nodes, not values, puts separators only between entries, even when an entry is
    // empty or repeated.
    if (node != first) joined += separator;
    joined += node->value;
  }
  return joined;
}
