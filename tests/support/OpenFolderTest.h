#pragma once

#include "data/Database.h"
#include "data/Tdm.h"
#include "tests/support/ProgramFolder.h"
#include "tests/support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <memory>

// A test over a program folder of its own, the Ui scripted; openData() opens its tables as the
// program does, the data module being the global dm until closeData() or the end of the test.
struct OpenFolderTest : ::testing::Test
{
    ScriptedUi sui;
    ProgramFolder folder;
    std::unique_ptr<Tdm> data;

    // writesSettings: TARVIDO.INI is written when the data module goes, as the program's own does.
    void openData(bool writesSettings = false)
    {
        data = std::make_unique<Tdm>(folder.path(), writesSettings);
        dm = data.get();
    }
    void closeData()
    {
        data.reset();
        dm = nullptr;
    }
    void TearDown() override { closeData(); }
    Connection &sql() { return data->Database1.connection(); }
};
