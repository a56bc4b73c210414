/*
 * An installed program's alert-filter query: the library resolves the configuration-access
 * library (libcfgda) at run time, so this works only when libcfgda is installed where the
 * installed libztplatform finds it. The simulator's store is given its base key first.
 */
#include <ztjrlwrap.h>
#include <ztsim/config.h>

#include <stdio.h>

int main(void)
{
    EVTFltrCfgObjs objs = {{0}};
    EVTFltrCfgObjs *pObjs = &objs;
    evtFilterPassThruOpts opts = {0};
    opts.category = JRL_CATEGORY_SYSTEM_HEALTH;
    opts.severity = JRL_SEVERITY_WARNING;
    ztsim_config_add_key("Varon.Embedded.1#EventFilters.1#Alert");
    int32_t st = ZTEVTFltrGetCfgObjs(opts, "ZQX0101", &pObjs);
    if (st != SM_STATUS_SUCCESS) {
        fprintf(stderr, "alert consumer: ZTEVTFltrGetCfgObjs: %d\n", st);
        return 1;
    }
    if (ztsim_cfgda_calls(ZTSIM_CFGDA_GET_BY_MSGID) != 1) {
        fprintf(stderr, "alert consumer: libcfgda was not called\n");
        return 1;
    }
    printf("alert consumer: alert filter of ZQX0101 read through libcfgda\n");
    return 0;
}
