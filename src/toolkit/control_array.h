// control_array.h: a control array: controls of one kind sharing a name, told apart by
// their Index, which their events pass first so one handler serves every element.
#pragma once

#include "platform/verify.h"
#include "toolkit/form.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace toolkit {

template <class T> class ControlArray {
public:
    // Makes element `index` on `owner` (in the form's constructor, like any control).
    T& Add(Form& owner, std::int16_t index)
    {
        auto control = std::make_unique<T>(owner);
        control->SetIndex(index);
        m_elements.push_back(std::move(control));
        return *m_elements.back();
    }
    T& operator()(std::int16_t index) const
    {
        for (const auto& element : m_elements) {
            if (element->Index() == index)
                return *element;
        }
        VERIFY_NOT_REACHED(); // no element with this index
    }
    std::size_t Count() const { return m_elements.size(); }

private:
    std::vector<std::unique_ptr<T>> m_elements;
};

} // namespace toolkit
