#pragma once

// The three levels of the classifier.
enum class ClassifierLevel
{
    Section,
    Group,
    Subgroup
};
