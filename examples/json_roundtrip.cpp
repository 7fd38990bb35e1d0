// json_roundtrip: an object of its own class saved to a JSON file, changed, loaded back from
// the file, and checked property by property.
//
//   json_roundtrip [FILE]        (FILE defaults to recipe.json in the current folder)
//
// Prints the saved text and the loaded properties, one NAME=VALUE line each; exit code 0
// when the loaded object is the saved one, 1 when it is not or the text did not load, 2
// when the file could not be written or read.
#include <cstdio>
#include <string>

#include <korvane/json/xj_ops.h>
#include <korvane/rtl/files.h>
#include <korvane/rtl/rtti.h>
#include <korvane/rtl/strings.h>

namespace demo {

// A recipe: text, numbers, a flag and a list of steps. The engine reads and writes the
// published properties, found through the run-time type information below.
class TRecipe : public rtl::TPersistent {
  RTTI_DECLARE(TRecipe)

  TRecipe() : Steps(new rtl::TStringList) {}
  ~TRecipe() override { delete Steps; }

  std::string Title;
  int32_t Servings = 0;
  double Minutes = 0;
  bool Vegetarian = false;
  rtl::TStringList* Steps;  // owned; the engine fills the list in place
};

RTTI_CLASS(TRecipe, rtl::TPersistent, "demo", [](auto& c) {
  c.published("Title", &TRecipe::Title)
      .published("Servings", &TRecipe::Servings)
      .published("Minutes", &TRecipe::Minutes)
      .published("Vegetarian", &TRecipe::Vegetarian)
      .published("Steps", &TRecipe::Steps)
      .creatable();
})

}  // namespace demo

namespace {

void Print(const demo::TRecipe& r) {
  std::printf("Title=%s\nServings=%d\nMinutes=%g\nVegetarian=%s\nSteps=%s\n", r.Title.c_str(), r.Servings, r.Minutes,
              r.Vegetarian ? "true" : "false", r.Steps->CommaText().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "recipe.json";
  try {
    demo::TRecipe recipe;
    recipe.Title = "Lentil soup";
    recipe.Servings = 4;
    recipe.Minutes = 42.5;
    recipe.Vegetarian = true;
    recipe.Steps->Add("soak the lentils");
    recipe.Steps->Add("simmer with \"stock\"");

    // Save: the published properties as one JSON object, "$type":"TRecipe" first.
    const std::string saved = xjson::xj(&recipe);
    rtl::WriteTextFile(file, saved);
    std::printf("saved to %s: %s\n", file.c_str(), saved.c_str());

    // Change every property, so that only the load can bring the saved values back.
    recipe.Title = "changed";
    recipe.Servings = 1;
    recipe.Minutes = 0;
    recipe.Vegetarian = false;
    recipe.Steps->Clear();
    recipe.Steps->Add("nothing");

    // Load into the existing object: false when the text does not load (the fault goes to the
    // engine's class logger, silent unless the logger library runs).
    if (!xjson::xjtoObject(rtl::ReadTextFile(file), &recipe)) {
      std::fprintf(stderr, "json_roundtrip: %s did not load\n", file.c_str());
      return 1;
    }
    Print(recipe);
    // The loaded object saves to the very text it was loaded from.
    const bool same = xjson::xj(&recipe) == saved;
    std::printf("%s\n", same ? "round trip ok" : "round trip FAILED");
    return same ? 0 : 1;
  } catch (const rtl::EFileError& e) {
    std::fprintf(stderr, "json_roundtrip: %s\n", e.what());
    return 2;
  }
}
