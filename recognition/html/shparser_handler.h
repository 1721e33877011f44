#pragma once
// An event handler bound to an owner's member function: two words, no
// allocation, one indirect call. Unset handlers are skipped.

namespace shparser {

template <class... Args>
class Handler {
 public:
  Handler() = default;

  // Handler<...>::Bind<&Owner::Method>(owner)
  template <auto Method, class Owner>
  static Handler Bind(Owner* owner) {
    Handler h;
    h.owner_ = owner;
    h.call_ = [](void* o, Args... args) { (static_cast<Owner*>(o)->*Method)(args...); };
    return h;
  }

  bool IsSet() const { return call_ != nullptr; }

  void operator()(Args... args) const {
    if (call_) call_(owner_, args...);
  }

 private:
  void* owner_ = nullptr;
  void (*call_)(void*, Args...) = nullptr;
};

}  // namespace shparser
