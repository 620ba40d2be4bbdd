// ValueList: the allowed values of one parameter, in the order they were appended.
// Lives only during one GetParameterInfo call; its nodes come from the module heap.
#pragma once
#include "support/heap.h"
#include "support/string.h"

class ValueList {
 public:
  ValueList() : first(nullptr), last(nullptr), count(0) {}
  ~ValueList();

  // False (and the list unchanged) when the module heap is exhausted.
  bool Append(const String& value);
  // Appends the name enclosed in quotation marks, as the host shows allowed values.
  bool AppendQuoted(const char* name);
  bool IsEmpty() const { return count == 0; }
  int Count() const { return count; }
  // The entries joined in list order, separated by tabs.
  String Joined(const char* separator) const;

 private:
  struct Node : HeapAllocated {
    explicit Node(const String& v) : value(v), next(nullptr) {}
    String value;
    Node* next;
  };
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  Node* first;
  Node* last;
  int count;
};
