#pragma once
// TAO: the base of objects that save themselves to a JSON file (fn) and load themselves
// back, through xj and xjtoObject. Every object is listed in ao (unless DisableList is set)
// until it is destroyed, its class is registered so the reader can make it by name, and
// AfterCreate runs once construction has finished.
//
// Threading: objects may be made and destroyed on any thread (a load makes them on the
// loading thread); the list is guarded. ao hands out the list itself, for a thread that
// knows no other one makes or destroys these objects; aoSnapshot copies it under the lock.
//
// C++ runs no code after the most derived constructor, so objects are made with
// TAO::New<T>() (or the class registry, whose factory for these classes is
// TAO::Construct<T>), which call AfterConstruction. A subclass registers itself with
//   RTTI_CLASS(TMine, xjson::TAO, "unit", [](auto& c) {
//     c.published(...).factory(rtl::TCreateWay::SelfPersisting, &xjson::TAO::Construct<TMine>);
//   })
//
// Ownership: a TAO is owned by whoever made it; the process-wide list ao only points at it.
// Failure: Save and Load report every error through the class's logger and return false; they
// never throw.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/rtl/persistent.h"

#pragma GCC visibility push(default)  // what a shared build exports

namespace xjson {

class TAO : public rtl::TPersistent {
  RTTI_DECLARE(TAO)

  TAO();
  ~TAO() override;  // leaves ao

  template <class T, class... A>
  static std::unique_ptr<T> New(A&&... args) {
    std::unique_ptr<T> obj(new T(std::forward<A>(args)...));
    obj->AfterConstruction();
    return obj;
  }
  // The class registry's factory for a self-persisting class.
  template <class T>
  static rtl::TObject* Construct() {
    return New<T>().release();
  }

  // Runs after every construction made through New or the registry: lists the object in
  // ao unless DisableList is set, registers its class, then calls AfterCreate.
  void AfterConstruction();
  virtual void AfterCreate() {}

  // AOName when set, else "(" + class name + ")".
  virtual std::string GetAOName() const;
  std::string AOName() const { return GetAOName(); }
  void SetAOName(const std::string& v) { fAOName = v; }
  // info when set, else "()".
  virtual std::string GetInfo() const;
  std::string info() const { return GetInfo(); }
  void Setinfo(const std::string& v) { Finfo = v; }
  // The JSON file, used exactly as set (relative paths against the current folder).
  std::string getfn() const { return Ffn; }
  void Setfn(const std::string& v) { Ffn = v; }
  // The group name: AOG is published and read-only, AOGS reads and writes the same field.
  const std::string& AOG() const { return FAOG; }
  std::string GetAOGS() const { return FAOG; }
  void SetAOGS(const std::string& v) { FAOG = v; }

  // Writes xj(this) to fn (UTF-8, no byte-order mark); true when the file exists afterwards.
  bool Save();
  // Reads fn into this object; false when there is no such file or the text does not load.
  bool Load();

  // Every listed object, in order of construction.
  static const std::vector<TAO*>& ao();
  static std::vector<TAO*> aoSnapshot();
  static inline std::atomic<bool> DisableList{false};

  std::string AOIcon;
  std::string Finfo;

 private:
  std::string fAOName;
  std::string Ffn;
  std::string FAOG;
  std::string FAOGS;     // not used
  std::string LastJson;  // not used
};

}  // namespace xjson

#pragma GCC visibility pop
