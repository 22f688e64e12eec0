#pragma once
// One PostgreSQL cluster for a whole test program, started before its first
// test and stopped after its last (starting one takes a second or two). A
// test program registers it once:
//   const auto* const g_environment =
//       ::testing::AddGlobalTestEnvironment(new kptest::PgClusterEnvironment);

#include "support/PgCluster.h"

#include <QString>

#include <gtest/gtest.h>

namespace kptest {

class PgClusterEnvironment : public ::testing::Environment {
public:
    // The running cluster, or null with the reason in Error().
    static PgCluster* Cluster() { return s_cluster; }
    static const QString& Error() { return s_error; }

    void SetUp() override
    {
        s_cluster = new PgCluster;
        if (!s_cluster->Start(&s_error)) {
            delete s_cluster;
            s_cluster = nullptr;
        }
    }
    void TearDown() override
    {
        delete s_cluster;
        s_cluster = nullptr;
    }

private:
    static inline PgCluster* s_cluster = nullptr;
    static inline QString s_error;
};

} // namespace kptest
