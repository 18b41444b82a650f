// The link of an object kept in an intrusive doubly linked list: two
// pointers and no behaviour.  The list that owns the links maintains them.
#ifndef LIBSTD_STDINTRUSIVELISTCOMPONENT_H
#define LIBSTD_STDINTRUSIVELISTCOMPONENT_H

namespace libstd {

class STDIntrusiveListComponent {
public:
    STDIntrusiveListComponent *next = nullptr;
    STDIntrusiveListComponent *previous = nullptr;
};

}  // namespace libstd

#endif
