#pragma once
// Leaves a trail behind a moving object: every interval of game time, a copy of a template at
// the object's place that fades out in 0.2 s. The copies stay where they were made; a template
// that should go after its fade carries MyDelete.
#include "platform/engine/Component.h"
#include "platform/engine/Describe.h"

class TrailEffect : public kip::Component {
 public:
  kip::TemplateRef Prefab_TrailObject;
  float SpnIntrl = 0.1f;

  void describe(kip::Describe& d) override;
  void update() override;

 private:
  kip::ObjectRef thisTrailObject;
  float spnTmr = 0;
};
