// What the three seeding forms share: label texts from the message files.
#pragma once

#include <cstdint>

#include "platform/hvwdg2/hvwdg2.h"
#include "projmk/project/projform_text.h"

struct SEEDFORM_label {
  int gadget;
  int32_t message;
};

template <int N>
void SEEDFORM_set_labels(Form form, const SEEDFORM_label (&labels)[N]) {
  for (const SEEDFORM_label& label : labels)
    FIg_set_text(form, label.gadget, PROJTEXT_message(label.message, nullptr).c_str());
}
