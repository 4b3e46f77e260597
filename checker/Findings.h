// The findings: what in Setting.ini the program never reads as written, and
// the images of Binfile no hub can take.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "checker/Plan.h"
#include "settings/Settings.h"

class ImageCatalogue; // firmware/Firmware.h

namespace checker {

// What the settings reader did, as its observer was told: every key line
// applied and every number read (copies: the reader's texts live only
// during its calls). Each is kept once, as first told: the loads of every
// run mode, and a [HUBModule] that repeats its HUBNumber line, read the
// same lines again and add nothing.
class SettingsTrace : public IniObserver {
public:
  struct Answer {
    std::string Section;
    std::string Key; // empty for a target line
    uint32_t Line = 0;
    bool Cut = false;
  };
  struct Number {
    std::string Section;
    std::string Key; // "TargetId" or "TarHeader" for a target line
    uint32_t Line = 0;
    int Bits = 0;
    bool Read = false;
    bool Fits = true;
    uint32_t Stored = 0;
    std::string Text;
  };
  void Answered(const IniAnswer& answer) override;
  void NumberRead(const IniNumberRead& number) override;

  // Whether a key line of section at line was applied to some key.
  bool LineAnswered(const std::string& section, uint32_t line) const;
  // The keys that line of section was applied to, in the order first told.
  std::vector<std::string> KeysAt(const std::string& section, uint32_t line) const;
  // The number read for key from line of section; null when none was.
  const Number* NumberAt(const std::string& section, const char* key, uint32_t line) const;

  std::vector<Answer> Answers; // in the order first told
  std::vector<Number> Numbers; // in the order first told

private:
  std::unordered_map<uint32_t, std::vector<size_t>> answersAt_; // by line
  std::unordered_map<uint32_t, std::vector<size_t>> numbersAt_; // by line
};

// The findings on Setting.ini from the pieces the reader read and what it
// told the trace, and the images of Binfile that a run reads (images: the
// plan's catalogue, after every run mode's choices) and no hub can take.
void AddFindings(const SettingsFile& file, const SettingsTrace& trace, ImageCatalogue& images,
                 Plan& plan);

// The findings in file and line order, the repeats of one kind grouped.
void GroupFindings(std::vector<Finding>& findings);

// A finding as one compiler-style line, its group said.
std::string FindingLine(const Finding& finding);

} // namespace checker
